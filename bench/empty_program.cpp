// The empty C++ program: the floor that the tools' start-up and memory are measured against.
int main() { return 0; }
