// How GoogleTest names a row of a table of cases: by its name member. A test file brings the
// printer in beside its case types (using mirak::test::PrintTo;) so that GoogleTest finds it there;
// a case type with a printer of its own keeps that one.
#pragma once

#include <ostream>

namespace mirak::test {

template <typename Case>
concept NamedCase = requires(const Case& c, std::ostream& out) { out << c.name; };

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace mirak::test
