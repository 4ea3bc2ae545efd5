// Tests of the built-in command interpreter: the command lines the tools pass and their effects on
// the files, the copy question, the messages, pipe and redirection.
#include "machine/command_interpreter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/temp_folder.h"

namespace mirak::machine {
namespace {

namespace fs = std::filesystem;

const std::string kCopiedOne = "        1 Datei(en) kopiert\r\n";
const std::string kCopiedNone = "        0 Datei(en) kopiert\r\n";

// Drive C: is a fresh folder, and the working directory its subfolder WORK.
class CommandInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    fs::create_directories(work());
    files_ = std::make_unique<DosFileSystem>(std::map<char, fs::path>{{'C', root_}}, work());
    interpreter_ = std::make_unique<CommandInterpreter>(*files_, memory_);
  }

  fs::path work() const { return root_ / "WORK"; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(work() / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(work() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& name) { return fs::exists(work() / name); }
  std::string Run(const std::string& line) {
    std::string output;
    interpreter_->Run(line, output);
    return output;
  }

  mirak::test::TempFolder folder_{"mirak-command"};
  fs::path root_;
  MemoryModel memory_;
  std::unique_ptr<DosFileSystem> files_;
  std::unique_ptr<CommandInterpreter> interpreter_;
};

TEST_F(CommandInterpreterTest, MemoryReportGoesToItsWorkFileAndIsDeleted) {
  EXPECT_EQ(Run("mem /c >z.zz"), "");
  EXPECT_EQ(Read("Z.ZZ"), memory_.ReportMemC());
  EXPECT_EQ(Run("del z.zz"), "");
  EXPECT_FALSE(Has("Z.ZZ"));
}

TEST_F(CommandInterpreterTest, PromotesTheCurrentFrameOverThePreviousOne) {
  const std::string question =
      "\x9A"
      "berschreiben von col1 (Ja/Nein/Alle)?j\r\n";
  Write("COL2", " 5 \r\n 0 \r\n");
  // col1 missing: copied without a question.
  EXPECT_EQ(Run("echo j|copy col2 col1 >zelvotmp.o"), "");
  EXPECT_EQ(Read("COL1"), " 5 \r\n 0 \r\n");
  EXPECT_EQ(Read("ZELVOTMP.O"), kCopiedOne);
  // col1 there: the j of the echo answers the question.
  Write("COL2", " 7 \r\n");
  EXPECT_EQ(Run("echo j|copy col2 col1 >zelvotmp.o"), "");
  EXPECT_EQ(Read("COL1"), " 7 \r\n");
  EXPECT_EQ(Read("ZELVOTMP.O"), question + kCopiedOne);
  EXPECT_EQ(Run("del zelvotmp.o"), "");
  EXPECT_FALSE(Has("ZELVOTMP.O"));
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 2);
}

// The copy reads and replaces the very files it found, whatever the case of their host names and
// of the names as written: nothing is made beside them.
TEST_F(CommandInterpreterTest, CopyReplacesTheFilesItFound) {
  fs::create_directory(work() / "Sub");
  struct Case {
    std::string line, from, to;
  };
  const Case cases[] = {
      {"copy /y mixed lower", "Mixed", "lower"},
      {"copy /y lower UPPER", "lower", "UPPER"},
      {"copy /y upper mixed", "UPPER", "Mixed"},
      {"copy /y sub\\inner upper", "Sub/INNER", "UPPER"},
      {"copy /y mixed sub\\inner", "Mixed", "Sub/INNER"},
  };
  // The entries of a folder but the old data a run keeps for a name's next replacement.
  const auto entries = [](const fs::path& folder) {
    return std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                         [](const fs::directory_entry& entry) {
                           return !entry.path().filename().string().starts_with(".~mirak-");
                         });
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    for (const char* name : {"Mixed", "lower", "UPPER", "Sub/INNER"}) Write(name, name);
    EXPECT_EQ(Run(test.line), kCopiedOne);
    EXPECT_EQ(Read(test.to), test.from);
    EXPECT_EQ(entries(work()), 4);
    EXPECT_EQ(entries(work() / "Sub"), 1);
  }
  // Once the run is over, nothing is left beside the files.
  interpreter_.reset();
  files_.reset();
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(work() / "Sub"), fs::directory_iterator()), 1);
}

TEST_F(CommandInterpreterTest, CopyOverwritesOnlyWhenTheAnswerSaysSo) {
  struct Case {
    std::string line;
    bool copied;
  };
  const Case cases[] = {
      {"echo j|copy new old", true},    {"echo J|copy new old", true},
      {"echo   a|copy new old", true},  {"echo Alle|copy new old", true},
      {"echo n|copy new old", false},   {"echo.|copy new old", false},
      {"echo x j|copy new old", false}, {"copy new old", false},
      {"copy /y new old", true},        {"COPY NEW OLD", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    Write("NEW", "new");
    Write("OLD", "old");
    std::string output = Run(test.line);
    EXPECT_EQ(Read("OLD"), test.copied ? "new" : "old");
    EXPECT_TRUE(output.ends_with(test.copied ? kCopiedOne : kCopiedNone)) << output;
  }
}

TEST_F(CommandInterpreterTest, CopyReportsWhatIsWrong) {
  Write("DA", "da");
  fs::create_directories(work() / "SUB");
  struct Case {
    std::string line;
    std::string output;
  };
  const Case cases[] = {
      {"copy fehlt da", "Datei nicht gefunden - fehlt\r\n" + kCopiedNone},
      {"copy da da", "Datei kann nicht auf sich selbst kopiert werden\r\n" + kCopiedNone},
      {"copy da x\\y", "Pfad nicht gefunden\r\n" + kCopiedNone},
      {"copy da a*b", "Ung\x81ltiger Dateiname\r\n" + kCopiedNone},
      {"copy", "Erforderlicher Parameter fehlt\r\n"},
      {"copy da sub", kCopiedOne},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(Run(test.line), test.output);
  }
  EXPECT_EQ(Read("DA"), "da");
  EXPECT_EQ(Read("SUB/DA"), "da");
}

TEST_F(CommandInterpreterTest, CommandsAndTheirMessages) {
  struct Case {
    std::string line;
    std::string output;
  };
  const Case cases[] = {
      {"echo Hallo Welt", "Hallo Welt\r\n"},
      {"ECHO  zwei", " zwei\r\n"},
      {"echo.", "\r\n"},
      {"echo", "ECHO ist eingeschaltet\r\n"},
      {"echo   ", "ECHO ist eingeschaltet\r\n"},
      {"echo a|echo b", "b\r\n"},
      {"del fehlt", "Datei nicht gefunden\r\n"},
      {"Del", "Erforderlicher Parameter fehlt\r\n"},
      {"format c:", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"z.zz", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"echo a >", "Syntaxfehler\r\n"},
      {"echo a|", "Syntaxfehler\r\n"},
      {"echo a >x\\y\\z", "Pfad nicht gefunden\r\n"},
      {"mem /x", "Ung\x81ltiger Parameter - /x\r\n"},
      {"   ", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(Run(test.line), test.output);
  }
  EXPECT_EQ(Run("MEM /C"), memory_.ReportMemC());
  EXPECT_EQ(Run("mem"), memory_.ReportMem());
}

// Whether a line reported a failure: every message of a failure counts, from any stage; a copy
// declined at its question does not, nor does an earlier line's failure.
TEST_F(CommandInterpreterTest, ReportsWhetherTheLineFailed) {
  Write("DA", "da");
  Write("OLD", "old");
  const std::pair<std::string, bool> cases[] = {
      {"echo a", false},
      {"del fehlt", true},
      {"echo ok", false},
      {"copy fehlt da", true},
      {"copy da da", true},
      {"copy da x\\y", true},
      {"copy", true},
      {"copy /q da x", true},
      {"copy da old b", true},
      {"echo n|copy da old", false},
      {"echo j|copy da old", false},
      {"del", true},
      {"del da old", true},
      {"mem /x", true},
      {"mem /c", false},
      {"format c:", true},
      {"echo a >", true},
      {"echo a >x\\y\\z", true},
      {"del fehlt|echo b", true},
      {"echo b >fehlt\\out.txt|echo c", true},
      {"   ", false},
  };
  for (const auto& [line, failed] : cases) {
    SCOPED_TRACE(line);
    Run(line);
    EXPECT_EQ(interpreter_->ReportedFailure(), failed);
  }
}

TEST_F(CommandInterpreterTest, RedirectionCreatesEmptiesAndAppends) {
  EXPECT_EQ(Run("echo eins>a.txt"), "");
  EXPECT_EQ(Run("echo zwei >> a.txt"), "");
  // As on DOS, the blank in front of ">" belongs to the echoed text.
  EXPECT_EQ(Read("A.TXT"), "eins\r\nzwei \r\n");
  EXPECT_EQ(Run("echo drei > A.TXT"), "");
  EXPECT_EQ(Read("A.TXT"), "drei \r\n");
  // A redirected first stage hands nothing on.
  Write("OLD", "old");
  Write("NEW", "new");
  EXPECT_EQ(Run("echo j >b.txt|copy new old"),
            "\x9A"
            "berschreiben von old (Ja/Nein/Alle)?\r\n" +
                kCopiedNone);
  EXPECT_EQ(Read("OLD"), "old");
}

TEST_F(CommandInterpreterTest, FailureInsideACommandStaysInsideIt) {
  // Under a small file-size limit the copy cannot be written, as on a full disk.
  Write("COL2", std::string(300000, 'x'));
  Write("COL1", "alt");
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string output;
  EXPECT_NO_THROW(interpreter_->Run("echo j|copy col2 col1", output));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(
      output.ends_with("Nicht gen\x81gend Speicherplatz auf dem Datentr\x84ger\r\n" + kCopiedNone))
      << output;
  EXPECT_EQ(Read("COL1"), "alt");
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 2);
}

// Host calls that change what a name holds just before the first confined opening of it, as
// another program could between the copy's look at its names and its reading.
class SwapBeforeOpen : public HostCalls {
 public:
  SwapBeforeOpen(std::string name, std::function<void()> swap)
      : name_(std::move(name)), swap_(std::move(swap)) {}
  int OpenAt2(int folder, const char* path, int flags, mode_t mode,
              std::uint64_t resolve) override {
    const std::string_view opened(path);
    if (swap_ && opened.ends_with(name_)) std::exchange(swap_, nullptr)();
    return HostCalls::OpenAt2(folder, path, flags, mode, resolve);
  }

 private:
  std::string name_;
  std::function<void()> swap_;
};

// The copy reads the file it looked at through a confined opening that checks again what the name
// holds: a file swapped for a link that leads outside the drive, a folder or a FIFO since the look
// is refused as it would have been at the look, and the target stays as it was; a link that stays
// inside is followed.
TEST_F(CommandInterpreterTest, CopyChecksWhatItsSourceHoldsWhenItReadsIt) {
  const fs::path source = work() / "SRC";
  std::ofstream(root_.parent_path() / "outside.txt") << "outside";
  struct Case {
    const char* what;
    std::function<void()> swap;
    std::string output, target;
  };
  const Case cases[] = {
      {"a link outside",
       [&] {
         fs::remove(source);
         fs::create_symlink(root_.parent_path() / "outside.txt", source);
       },
       "Datei nicht gefunden\r\n" + kCopiedNone, "old"},
      {"a folder",
       [&] {
         fs::remove(source);
         fs::create_directory(source);
       },
       "Zugriff verweigert\r\n" + kCopiedNone, "old"},
      {"a FIFO",
       [&] {
         fs::remove(source);
         ASSERT_EQ(::mkfifo(source.c_str(), 0644), 0) << std::strerror(errno);
       },
       "Zugriff verweigert\r\n" + kCopiedNone, "old"},
      {"a link inside",
       [&] {
         fs::remove(source);
         fs::create_symlink("OTHER", source);
       },
       kCopiedOne, "other"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(source);
    Write("SRC", "new");
    Write("DST", "old");
    Write("OTHER", "other");
    SwapBeforeOpen calls("SRC", test.swap);
    DosFileSystem files({{'C', root_}}, work(), calls);
    CommandInterpreter interpreter(files, memory_);
    std::string output;
    interpreter.Run("copy /y src dst", output);
    EXPECT_EQ(output, test.output);
    EXPECT_EQ(Read("DST"), test.target);
  }
}

}  // namespace
}  // namespace mirak::machine
