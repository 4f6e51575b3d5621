// The installation run with the real extraction component over a small
// archive, natively: every end that is not a finished installation leaves
// the folder exactly as it was, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "temp_dir.h"
#include "test_paths.h"
#include "texts_in_language.h"
#include "wizard/install_journal.h"
#include "wizard/install_session.h"
#include "zip_writer.h"
#include "../zip/extraction/unzip_harness.h"

namespace {

namespace fs = std::filesystem;
using wizard::WideString;

// Everything below a folder: files with their bytes and permissions,
// folders as such.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_u8string();
    if (it->is_symlink()) {
      seen[name] = "<link>";
    } else if (it->is_directory()) {
      seen[name] = "<folder>";
    } else {
      const auto bytes = ziptest::ReadFileBytes(it->path());
      seen[name] = std::string(bytes.begin(), bytes.end()) + "|" +
                   std::to_string(static_cast<int>(fs::status(it->path()).permissions())) + "|" +
                   std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
    }
  }
  return seen;
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A view that answers as told and stops at a named file.
struct TScriptedView : wizard::TInstallView {
  std::string stopAt;    // the file name whose start stops the run
  bool retryAnswer = false;
  std::function<void()> onQuestion;
  std::function<void(const std::string& path)> onStatus;
  std::vector<std::string> notes;
  bool stop = false;
  void ShowProgress(int) override {}
  void ShowStatus(const WideString& path) override {
    if (onStatus) onStatus(platform::WideToUtf8(path));
    if (!stopAt.empty() && platform::WideToUtf8(path).find(stopAt) != std::string::npos) stop = true;
  }
  bool AskRetry(const WideString&) override {
    if (onQuestion) onQuestion();
    return retryAnswer;
  }
  bool StopRequested() override { return stop; }
  void Note(const platform::ByteString& line) override { notes.push_back(line); }
};

struct Reinstallation {
  ziptest::TempDir dir;
  fs::path out;
  zipcomp::TZipExtractor extractor;

  explicit Reinstallation(std::vector<ziptest::Entry> extra = {}) {
    ziptest::ZipBuilder zip;
    zip.Add(ziptest::Stored("a.txt", "new a"));
    zip.Add(ziptest::Stored("Dict/", ""));
    zip.Add(ziptest::Stored("Dict/w.dat", "new words"));
    zip.Add(ziptest::Stored("Fresh/Deep/n.txt", "new n"));
    zip.Add(ziptest::Stored("ro.txt", "new ro"));
    for (auto& e : extra) zip.Add(e);
    zip.Add(ziptest::Stored("z.txt", "new z"));
    const fs::path archive = dir.Write("936.dat", zip.Build());
    out = dir / "out";
    // The older installation, with a file of the user's and an older record.
    WriteText(out / "a.txt", "old a");
    WriteText(out / "Dict" / "w.dat", "old words");
    WriteText(out / "ro.txt", "old ro");
    fs::permissions(out / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    WriteText(out / "mine.txt", "the user's");
    WriteText(out / "Uninstall.log", "[OCR]\r\n1=a.txt\r\n");
    extractor.SetZipName(ziptest::ComponentPath(archive));
    extractor.SetDoProcessMessages(false);
    extractor.SetWorkers(1);
  }

  WideString Folder() const { return ziptest::ComponentPath(out) + u"\\"; }

  wizard::TInstallOps Ops() {
    wizard::TInstallOps ops;
    const fs::path record = out / "Uninstall.log";
    ops.writeRecordLine = [record](const wizard::TRecordLine& line) {
      std::ofstream(record, std::ios::binary | std::ios::app)
          << platform::WideToUtf8(line.key) << "=" << platform::WideToUtf8(line.value) << "\r\n";
    };
    ops.createShortcut = [](const WideString&, const WideString&, int, const WideString&) { return WideString(); };
    ops.fileExists = [](const WideString&) { return false; };
    ops.saveInstallPath = [](const WideString&, const WideString&) {};
    ops.finishedRun = finished;
    if (adjust) adjust(ops);
    return ops;
  }
  std::function<void(wizard::TInstallOps& ops)> adjust;
  std::function<void(const WideString& identity, const wizard::TRunMark& run)> finished;

  void Run(wizard::TInstallView& view) {
    wizard::TInstallSession session(extractor, view);
    wizard::TInstallSettings settings{Folder(), u"T", u"", u"Software\\T\\", "secret"};
    session.Execute(wizardtest::InLanguage(3), settings, Ops(), [](const WideString&) { return 0; });
  }
};

TEST(InstallSession, AFinishedReinstallationReplacesAndLeavesNothingAside) {
  Reinstallation r;
  TScriptedView view;
  r.Run(view);
  const auto after = Snapshot(r.out);
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "a.txt"), ziptest::ToBytes("new a"));
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "Fresh" / "Deep" / "n.txt"), ziptest::ToBytes("new n"));
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "mine.txt"), ziptest::ToBytes("the user's"));
  for (const auto& entry : after) EXPECT_EQ(entry.first.find(".setup-kept"), std::string::npos) << entry.first;
  for (const auto& entry : after) EXPECT_EQ(entry.first.find(".setup-journal"), std::string::npos) << entry.first;
  const auto record = ziptest::ReadFileBytes(r.out / "Uninstall.log");
  EXPECT_EQ(std::string(record.begin(), record.begin() + 14), "[OCR]\r\n1=a.txt");
}

// Each way a run can end early, in the middle of a reinstallation: the
// folder afterwards is the folder before, byte for byte, with its
// permissions and times, and no folder of the run is left.
TEST(InstallSession, EveryEarlyEndPutsTheFolderBack) {
  struct Case {
    const char* name;
    std::function<void(Reinstallation&, TScriptedView&)> arrange;
    bool cancelled;  // EInstallCancelled, else EInstallError
  } cases[] = {
      {"Cancel before the last file", [](Reinstallation&, TScriptedView& d) { d.stopAt = "z.txt"; }, true},
#ifndef _WIN32
      // Links are planted under Wine by the end-to-end tests.
      {"No to the retry question for a link on the path",
       [](Reinstallation& r, TScriptedView& d) {
         fs::create_directories(r.dir / "elsewhere");
         fs::create_directory_symlink(r.dir / "elsewhere", r.out / "Fresh");
         d.retryAnswer = false;
       },
       true},
#endif
      {"damaged data", [](Reinstallation&, TScriptedView&) {}, false},
  };
  for (const Case& c : cases) {
    std::vector<ziptest::Entry> extra;
    if (std::string(c.name) == "damaged data") {
      ziptest::Entry bad = ziptest::Stored("y.txt", "the bytes as stored");
      bad.crc ^= 1;
      extra.push_back(bad);
    }
    Reinstallation r(extra);
    TScriptedView view;
    c.arrange(r, view);
    const auto before = Snapshot(r.out);
    if (c.cancelled) {
      EXPECT_THROW(r.Run(view), wizard::EInstallCancelled) << c.name;
    } else {
      try {
        r.Run(view);
        ADD_FAILURE() << c.name << ": finished";
      } catch (const wizard::EInstallError& error) {
        EXPECT_NE(std::string(error.what()).find("y.txt"), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(Snapshot(r.out), before) << c.name;
    if (fs::exists(r.dir / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(r.dir / "elsewhere"));
    }
  }
}

#ifndef _WIN32
// A write that does not complete (a full disk; here the process's file
// size limit, which fails a write the same way): the component's own text
// with the file and the system's reason, and the folder put back.
TEST(InstallSession, AWriteThatFailsNamesTheFileAndTheSystemsReason) {
  Reinstallation r({ziptest::Stored("rnd.bin", std::string(300000, 'r'))});
  TScriptedView view;
  const auto before = Snapshot(r.out);
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit small = {200000, limit.rlim_max};
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    r.Run(view);
    ADD_FAILURE() << "finished";
  } catch (const wizard::EWriteFailed& failed) {
    EXPECT_EQ(failed.ComponentText(), "Cant write uncompressed file");
    EXPECT_EQ(platform::WideToUtf8(failed.File()), platform::WideToUtf8(r.Folder() + u"rnd.bin"));
    EXPECT_EQ(failed.Reason(), std::strerror(EFBIG));
    EXPECT_EQ(std::string(failed.what()),
              "Cant write uncompressed file: " + platform::WideToUtf8(r.Folder()) + "rnd.bin: " + std::strerror(EFBIG));
    EXPECT_EQ(platform::WideToUtf8(wizard::WriteFailedText(wizardtest::InLanguage(3), failed)),
              "A file could not be written; the installation was undone:\r\n" + platform::WideToUtf8(r.Folder()) +
                  "rnd.bin: " + std::strerror(EFBIG) + "\r\n\r\nCant write uncompressed file");
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(Snapshot(r.out), before);
}
#endif

// Encrypted entries under another password end the run with the password
// error; one that opens with the setup's password and whose data then
// fails is damage, named by its file. With one worker or several, the
// folder is put back.
TEST(InstallSession, EncryptedEntriesFailAsTheWrongPasswordOrAsDamage) {
  ziptest::Entry damaged = unziptest::Encrypted("enc1.txt", "secret", ziptest::ToBytes("secret one"));
  damaged.data.back() ^= 0x5A;  // a byte of the data, after the 12-byte header
  struct Case {
    const char* name;
    std::vector<ziptest::Entry> entries;
    bool damage;  // else the password error
  } cases[] = {
      {"another password",
       {unziptest::Encrypted("enc1.txt", "other", ziptest::ToBytes("secret one")),
        unziptest::Encrypted("enc2.txt", "other", ziptest::ToBytes("secret two"), 2)},
       false},
      {"damaged data under the right password", {damaged}, true},
  };
  for (const Case& c : cases) {
    for (const int workers : {1, 4}) {
      Reinstallation r(c.entries);
      r.extractor.SetWorkers(workers);
      TScriptedView view;
      const auto before = Snapshot(r.out);
      try {
        r.Run(view);
        ADD_FAILURE() << c.name << ", " << workers << ": finished";
      } catch (const wizard::EInstallError& error) {
        EXPECT_EQ(std::string(error.what()),
                  c.damage ? wizard::DamagedDataMessage(r.Folder() + u"enc1.txt") : wizard::kWrongPasswordMessage)
            << c.name << ", " << workers;
      }
      EXPECT_EQ(Snapshot(r.out), before) << c.name << ", " << workers;
    }
  }
}

// A fresh installation that ends early takes its folders with it, also the
// installation folder when the run made it, but nothing that was there.
TEST(InstallSession, AFreshInstallationThatEndsEarlyLeavesNoFolder) {
  Reinstallation r;
  fs::permissions(r.out / "ro.txt", fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(r.out);
  TScriptedView view;
  view.stopAt = "z.txt";
  EXPECT_THROW(r.Run(view), wizard::EInstallCancelled);
  EXPECT_FALSE(fs::exists(r.out));
  EXPECT_TRUE(fs::exists(r.dir / "936.dat"));
}

// A folder the run made is taken to hold nothing but the run's files; a
// file that appears in it all the same (another program's, during the
// run) is not taken for the run's: the new file's create fails on it, the
// file is kept aside as it is replaced, and the undo puts it back.
TEST(InstallSession, AFileAppearingInAFolderTheRunMadeIsKeptAndPutBack) {
  Reinstallation r({ziptest::Stored("Fresh/Deep/m.txt", "new m")});
  TScriptedView view;
  view.onStatus = [&](const std::string& path) {
    if (path.find("m.txt") != std::string::npos) WriteText(r.out / "Fresh" / "Deep" / "m.txt", "appeared");
  };
  view.stopAt = "z.txt";
  EXPECT_THROW(r.Run(view), wizard::EInstallCancelled);
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "Fresh" / "Deep" / "m.txt"), ziptest::ToBytes("appeared"));
  EXPECT_FALSE(fs::exists(r.out / "Fresh" / "Deep" / "n.txt"));
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "a.txt"), ziptest::ToBytes("old a"));
  bool kept = false;
  for (const std::string& note : view.notes)
    kept = kept || (note.find("kept aside: ") == 0 && note.find("m.txt") != std::string::npos);
  EXPECT_TRUE(kept);
}

// The pointer to the journal is kept before the journal's folder exists and
// goes only after it, in a finished run and in an undone one alike.
TEST(InstallSession, TheJournalPointerCoversTheWholeRun) {
  for (const bool cancel : {false, true}) {
    Reinstallation r;
    TScriptedView view;
    if (cancel) view.stopAt = "z.txt";
    std::vector<std::string> events;
    wizard::TInstallOps ops = r.Ops();
    const fs::path out = r.out;
    ops.setJournalPointer = [&events, out](const WideString& folder, const WideString& name) {
      events.push_back(std::string("set ") + (fs::exists(out / platform::WideToUtf8(name)) ? "after" : "before"));
      EXPECT_EQ(folder + u"\\", ziptest::ComponentPath(out) + u"\\");
    };
    ops.clearJournalPointer = [&events, out](const WideString&, const WideString& name) {
      events.push_back(std::string("clear ") + (fs::exists(out / platform::WideToUtf8(name)) ? "before" : "after"));
    };
    wizard::TInstallSession session(r.extractor, view);
    const wizard::TInstallSettings settings{r.Folder(), u"T", u"", u"Software\\T\\", "secret"};
    const auto run = [&] { session.Execute(wizardtest::InLanguage(3), settings, ops, [](const WideString&) { return 0; }); };
    if (cancel) {
      EXPECT_THROW(run(), wizard::EInstallCancelled);
    } else {
      run();
    }
    EXPECT_EQ(events, (std::vector<std::string>{"set before", "clear after"})) << cancel;
  }
}

// The session ends under the run (logoff, shutdown): undone at once while
// the system waits, else the journal is left and the next start undoes it.
TEST(InstallSession, TheEndOfTheSessionUndoesOrLeavesTheJournal) {
  for (const bool wait : {true, false}) {
    Reinstallation r;
    const auto before = Snapshot(r.out);
    struct TEndingView : TScriptedView {
      wizard::TInstallSession* session = nullptr;
      bool wait = true;
      bool ended = false;
      void ShowStatus(const WideString& path) override {
        if (ended || platform::WideToUtf8(path).find("z.txt") == std::string::npos) return;
        ended = true;
        EXPECT_TRUE(session->EndNow(wait).complete());
      }
    } view;
    view.wait = wait;
    wizard::TInstallSession session(r.extractor, view);
    view.session = &session;
    const wizard::TInstallSettings settings{r.Folder(), u"T", u"", u"Software\\T\\", "secret"};
    EXPECT_THROW(session.Execute(wizardtest::InLanguage(3), settings, r.Ops(), [](const WideString&) { return 0; }),
                 wizard::EInstallCancelled);
    if (!wait) {
      EXPECT_NE(Snapshot(r.out), before) << "nothing was left for the next start";
      const auto outcome = wizard::RecoverInterruptedRuns(r.Folder(), nullptr, {1});
      EXPECT_EQ(outcome.journals, 1);
    }
    EXPECT_EQ(Snapshot(r.out), before) << wait;
  }
}

// Names the run keeps for itself, as the payload might hold them: they are
// the payload's, and an undo puts the user's files back, newest first.
TEST(InstallSession, PayloadNamesLikeTheRunsOwnAreJustFiles) {
  for (const bool cancel : {false, true}) {
    Reinstallation r({ziptest::Stored(".setup-kept-1.tmp", "payload's own"),
                      ziptest::Stored(".setup-journal-aaaaaaaaaaaa/journal", "payload's journal")});
    TScriptedView view;
    if (cancel) view.stopAt = "z.txt";
    const auto before = Snapshot(r.out);
    if (cancel) {
      EXPECT_THROW(r.Run(view), wizard::EInstallCancelled);
      EXPECT_EQ(Snapshot(r.out), before);
      continue;
    }
    r.Run(view);
    EXPECT_EQ(ziptest::ReadFileBytes(r.out / ".setup-kept-1.tmp"), ziptest::ToBytes("payload's own"));
    EXPECT_EQ(ziptest::ReadFileBytes(r.out / ".setup-journal-aaaaaaaaaaaa" / "journal"),
              ziptest::ToBytes("payload's journal"));
    EXPECT_EQ(ziptest::ReadFileBytes(r.out / "a.txt"), ziptest::ToBytes("new a"));
    std::size_t journals = 0;
    for (const auto& entry : fs::directory_iterator(r.out))
      journals += entry.path().filename().string().rfind(".setup-journal-", 0) == 0;
    EXPECT_EQ(journals, 1u);
  }
}

#ifndef _WIN32
// A view whose process dies (SIGKILL, nothing unwinds) at the first event
// that starts with `point` and names `file`: "status:" (a file started),
// "note:" (a log line) or "progress:" (while a file is written).
struct TKillingView : wizard::TInstallView {
  std::string point;
  std::string file;
  std::string current;
  void At(const std::string& event) {
    if (event.rfind(point, 0) == 0 && event.find(file) != std::string::npos) ::kill(::getpid(), SIGKILL);
  }
  void ShowProgress(int) override { At("progress:" + current); }
  void ShowStatus(const WideString& path) override {
    current = platform::WideToUtf8(path);
    At("status:" + current);
  }
  bool AskRetry(const WideString&) override { return false; }
  bool StopRequested() override { return false; }
  void Note(const platform::ByteString& line) override { At("note:" + line); }
};

// A run killed at any point leaves a journal from which the next start puts
// the folder back exactly as it was, and leaves no name of its own.
// Kills the child running `run` at the note that starts with `point`.
void RunKilledAt(Reinstallation& r, const std::string& point, const std::string& file) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TKillingView view;
    view.point = point;
    view.file = file;
    try {
      r.Run(view);
    } catch (...) {
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
}

TEST(InstallSession, ARunKilledAnywhereIsPutBackAtTheNextStart) {
  const struct {
    const char* name;
    const char* point;
    const char* file;
    bool fresh;
  } cases[] = {
      {"at the journal's first line", "note:journal: ", "", false},
      {"an older file kept aside, not yet replaced", "note:kept aside: ", "w.dat", false},
      {"right after a file was replaced", "note:written: ", "a.txt", false},
      {"after the record was rewritten", "status:", "w.dat", false},
      {"in the middle of a large file", "progress:", "big.bin", false},
      {"at the last file", "status:", "z.txt", false},
      {"a fresh installation at its last file", "status:", "z.txt", true},
      {"a fresh installation, a file half written under its own name", "progress:", "big.bin", true},
  };
  for (const auto& c : cases) {
    const std::string point = c.point;
    const std::string file = c.file;
    Reinstallation r({ziptest::Stored("big.bin", std::string(3 << 20, 'b'))});
    if (c.fresh) {
      fs::permissions(r.out / "ro.txt", fs::perms::owner_write, fs::perm_options::add);
      fs::remove_all(r.out);
    }
    const auto before = c.fresh ? std::map<std::string, std::string>() : Snapshot(r.out);
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(r, point, file));
    std::vector<std::string> notes;
    const auto outcome = wizard::RecoverInterruptedRuns(
        r.Folder(), [&notes](const platform::ByteString& line) { notes.push_back(line); }, {1});
    std::string log;
    for (const auto& line : notes) log += line + "\n";
    EXPECT_EQ(outcome.journals, 1) << c.name << "\n" << log;
    EXPECT_TRUE(outcome.left.empty()) << c.name << "\n" << log;
    EXPECT_TRUE(outcome.stillThere.empty()) << c.name << "\n" << log;
    if (c.fresh) {
      EXPECT_FALSE(fs::exists(r.out)) << c.name << "\n" << log;
    } else {
      EXPECT_EQ(Snapshot(r.out), before) << c.name << "\n" << log;
    }
  }
}

// An undo that cannot finish at the next start says what it left, keeps the
// journal, and finishes at a later start once the obstacle is gone.
TEST(InstallSession, ARecoveryThatCannotFinishNamesTheFileAndFinishesLater) {
  Reinstallation r;
  const auto before = Snapshot(r.out);
  ASSERT_NO_FATAL_FAILURE(RunKilledAt(r, "status:", "z.txt"));
  // Something the older a.txt cannot be put back over.
  fs::remove(r.out / "a.txt");
  fs::create_directory(r.out / "a.txt");
  int waits = 0;
  auto outcome = wizard::RecoverInterruptedRuns(r.Folder(), nullptr, {5, 1000, false, [&waits](int) { ++waits; }});
  EXPECT_EQ(waits, 4);
  ASSERT_EQ(outcome.left.size(), 1u);
  EXPECT_NE(platform::WideToUtf8(outcome.left[0]).find("a.txt <- "), std::string::npos);
  EXPECT_EQ(outcome.stillThere.size(), 1u);
  fs::remove(r.out / "a.txt");
  outcome = wizard::RecoverInterruptedRuns(r.Folder(), nullptr, {1});
  EXPECT_EQ(outcome.journals, 1);
  EXPECT_TRUE(outcome.left.empty());
  EXPECT_EQ(Snapshot(r.out), before);
}

// A journal someone edited to reach outside the folder is left whole: the
// next start changes nothing, inside or outside.
TEST(InstallSession, AnEditedJournalIsLeftAlone) {
  Reinstallation r;
  WriteText(r.dir / "outside.txt", "outside");
  const fs::path journal = r.out / ".setup-journal-abcdefabcdef" / "journal";
  WriteText(journal, "zx-setup-journal 1\nfolder\t" + platform::WideToUtf8(ziptest::ComponentPath(r.out)) +
                         "\nadded\ta.txt\nadded\t..\\outside.txt\n");
  const auto before = Snapshot(r.out);
  std::vector<std::string> notes;
  const auto outcome = wizard::RecoverInterruptedRuns(
      r.Folder(), [&notes](const platform::ByteString& line) { notes.push_back(line); }, {1});
  EXPECT_EQ(outcome.stillThere.size(), 1u);
  EXPECT_EQ(Snapshot(r.out), before);
  EXPECT_TRUE(fs::exists(r.dir / "outside.txt"));
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().find("not ours"), std::string::npos) << notes.back();
}

// Someone swaps folders the run made or wrote into for links to folders
// outside while it runs; the undo then acts on nothing outside, leaves the
// older file it cannot put back under its kept name and says so.
TEST(InstallSession, FoldersSwappedForLinksDuringTheRunAreLeftAlone) {
  Reinstallation r;
  const fs::path outside = r.dir / "outside";
  WriteText(outside / "fresh" / "Deep" / "n.txt", "outside n");
  WriteText(outside / "dict" / "w.dat", "outside words");
  const auto outsideBefore = Snapshot(outside);
  struct TSwappingView : TScriptedView {
    Reinstallation* r = nullptr;
    fs::path outside;
    std::vector<WideString> left;
    bool afterUndo = false;
    void ShowStatus(const WideString& path) override {
      if (platform::WideToUtf8(path).find("z.txt") == std::string::npos || stop) return;
      fs::rename(r->out / "Fresh", r->dir / "fresh-moved");
      fs::create_directory_symlink(outside / "fresh", r->out / "Fresh");
      fs::rename(r->out / "Dict", r->dir / "dict-moved");
      fs::create_directory_symlink(outside / "dict", r->out / "Dict");
      stop = true;
    }
    void LeftBehind(const std::vector<WideString>& names, bool undo) override {
      left = names;
      afterUndo = undo;
    }
  } view;
  view.r = &r;
  view.outside = outside;
  wizard::TInstallSession session(r.extractor, view);
  session.SetUndoPatience({1});
  const wizard::TInstallSettings settings{r.Folder(), u"T", u"", u"Software\\T\\", "secret"};
  EXPECT_THROW(session.Execute(wizardtest::InLanguage(3), settings, r.Ops(), [](const WideString&) { return 0; }),
               wizard::EInstallCancelled);
  EXPECT_EQ(Snapshot(outside), outsideBefore);
  EXPECT_TRUE(session.UndoIncomplete());
  EXPECT_TRUE(view.afterUndo);
  ASSERT_EQ(view.left.size(), 1u);
  EXPECT_NE(platform::WideToUtf8(view.left[0]).find("Dict\\w.dat"), std::string::npos);
  // What could be put back was: a.txt is the user's again.
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "a.txt"), ziptest::ToBytes("old a"));
}


std::string Joined(const std::vector<std::string>& notes) {
  std::string log;
  for (const auto& line : notes) log += line + "\n";
  return log;
}

// A run killed, its journal then missed (its pointer lost), and a newer run
// finished in the same folder: the killed run's journal is older than the
// folder's last finished run and goes without being replayed, so the newer
// installation stays whole. Without that finished run it is replayed, as
// is a journal of the previous version, which names no run.
TEST(InstallSession, AJournalOlderThanTheLastFinishedRunIsNeverReplayed) {
  Reinstallation r;
  ASSERT_NO_FATAL_FAILURE(RunKilledAt(r, "note:written: ", "Dict"));
  std::vector<WideString> identities;
  std::vector<wizard::TRunMark> runs;
  r.finished = [&](const WideString& identity, const wizard::TRunMark& run) {
    identities.push_back(identity);
    runs.push_back(run);
  };
  TScriptedView view;
  r.Run(view);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id.size(), 12u);
  EXPECT_FALSE(identities[0].empty());
  const auto newer = Snapshot(r.out);
  size_t journals = 0;
  for (const auto& entry : newer)
    journals += entry.first.find(".setup-journal-") == 0 && entry.first.find('/') == std::string::npos &&
                entry.second == "<folder>";
  ASSERT_EQ(journals, 1u) << "the killed run's journal is not there";

  wizard::TRecoveryTrust trust;
  trust.lastFinished = [&](const WideString& identity, wizard::TRunMark& last) {
    if (identity != identities[0]) return false;
    last = runs[0];
    return true;
  };
  std::vector<std::string> notes;
  const auto outcome = wizard::RecoverInterruptedRuns(
      r.Folder(), [&notes](const platform::ByteString& line) { notes.push_back(line); }, {1}, trust);
  EXPECT_EQ(outcome.journals, 1);
  EXPECT_TRUE(outcome.stillThere.empty()) << Joined(notes);
  EXPECT_EQ(outcome.identity, identities[0]);
  auto expected = newer;
  for (auto it = expected.begin(); it != expected.end();)
    it = it->first.find(".setup-journal-") == 0 ? expected.erase(it) : std::next(it);
  EXPECT_EQ(Snapshot(r.out), expected) << Joined(notes);
  EXPECT_NE(Joined(notes).find("older than the folder's last finished installation"), std::string::npos)
      << Joined(notes);

  // The same killed run with no newer finished one, and in the forms of
  // the previous versions (kept files directly in the journal's folder;
  // the first without its run line): replayed.
  for (const int version : {3, 2, 1}) {
    Reinstallation again;
    const auto before = Snapshot(again.out);
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(again, "note:written: ", "Dict"));
    for (const auto& entry : fs::directory_iterator(again.out)) {
      if (version == 3 || entry.path().filename().string().find(".setup-journal-") != 0) continue;
      std::vector<fs::path> groups;
      for (const auto& inner : fs::directory_iterator(entry.path()))
        if (inner.is_directory() && inner.path().filename().string().find("kept-") == 0) groups.push_back(inner.path());
      ASSERT_FALSE(groups.empty());
      for (const auto& group : groups) {
        for (const auto& kept : fs::directory_iterator(group)) fs::rename(kept.path(), entry.path() / kept.path().filename());
        fs::remove(group);
      }
      const auto bytes = ziptest::ReadFileBytes(entry.path() / "journal");
      std::string text(bytes.begin(), bytes.end());
      ASSERT_EQ(text.compare(0, 19, "zx-setup-journal 3\n"), 0) << text;
      text.replace(0, text.find('\n'), "zx-setup-journal " + std::to_string(version));
      if (version == 1) {
        const size_t run = text.find("\nrun\t");
        ASSERT_NE(run, std::string::npos) << text;
        text.erase(run + 1, text.find('\n', run + 1) - run);
      }
      WriteText(entry.path() / "journal", text);
    }
    const auto replayed = wizard::RecoverInterruptedRuns(again.Folder(), nullptr, {1}, trust);
    EXPECT_EQ(replayed.journals, 1);
    EXPECT_TRUE(replayed.left.empty());
    EXPECT_EQ(Snapshot(again.out), before) << version;
  }
}

// A kept file that is a second name of a file outside the folder (planted,
// or left by anything but the run) is neither moved nor given the journal's
// attributes: the file outside stays as it was, and the step is named.
TEST(InstallSession, AKeptFileLinkedToAFileOutsideIsLeftAlone) {
  Reinstallation r;
  const fs::path outside = r.dir / "service.exe";
  WriteText(outside, "another vendor's");
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path keptIn = r.out / ".setup-journal-abcdefabcdef";
  fs::create_directory(keptIn);
  fs::create_hard_link(outside, keptIn / "1");
  WriteText(keptIn / "journal", "zx-setup-journal 2\nfolder\t" + platform::WideToUtf8(ziptest::ComponentPath(r.out)) +
                                    "\nrun\tabcdefabcdef\t5\naside\t1\ta.txt\t1\n");
  const auto before = ziptest::ReadFileBytes(r.out / "a.txt");
  std::vector<std::string> notes;
  const auto outcome = wizard::RecoverInterruptedRuns(
      r.Folder(), [&notes](const platform::ByteString& line) { notes.push_back(line); }, {1});
  EXPECT_EQ(ziptest::ReadFileBytes(outside), ziptest::ToBytes("another vendor's"));
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::hard_link_count(outside), 2u);
  EXPECT_EQ(ziptest::ReadFileBytes(r.out / "a.txt"), before);
  EXPECT_EQ(outcome.left.size(), 1u);
  EXPECT_EQ(outcome.stillThere.size(), 1u);
  EXPECT_NE(Joined(notes).find("hard link"), std::string::npos) << Joined(notes);
}

// Shortcuts and registry values the run changes are journalled with what
// stood there before and put back by the undo, whether the run is undone at
// once (an error after them) or killed and undone at the next start.
TEST(InstallSession, ShortcutsAndValuesArePutBackAsTheyWere) {
  for (const bool killed : {false, true}) {
    Reinstallation r;
    const fs::path desktop = r.dir / "Desktop";
    WriteText(desktop / "OCR.lnk", "older link");
    std::map<WideString, std::string> values = {{u"InstallPath", "older folder"}};
    const auto valuesBefore = values;
    r.adjust = [&](wizard::TInstallOps& ops) {
      ops.shortcutBefore = [&](const WideString&, const WideString& name, int, const WideString&) {
        wizard::TJournalStep step{wizard::TJournalAct::kLinkWas, ziptest::ComponentPath(desktop / "OCR.lnk"), 0, 0};
        step.was.present = fs::exists(desktop / "OCR.lnk");
        const auto bytes = ziptest::ReadFileBytes(desktop / "OCR.lnk");
        step.was.bytes.assign(bytes.begin(), bytes.end());
        (void)name;
        return std::vector<wizard::TJournalStep>{step};
      };
      ops.createShortcut = [&](const WideString&, const WideString&, int, const WideString&) {
        WriteText(desktop / "OCR.lnk", "the run's link");
        return WideString();
      };
      ops.installPathBefore = [&](const WideString& key) {
        wizard::TJournalStep step{wizard::TJournalAct::kValueWas, u"HKCU\\" + key.substr(0, key.size() - 1), 0, 0};
        step.name = u"InstallPath";
        step.was = {values.count(u"InstallPath") > 0, 1, values[u"InstallPath"]};
        return std::vector<wizard::TJournalStep>{step};
      };
      ops.saveInstallPath = [&, killed](const WideString&, const WideString&) {
        values[u"InstallPath"] = "the run's folder";
        if (killed) ::kill(::getpid(), SIGKILL);
        throw wizard::EInstallError("the registry refused");
      };
      ops.outsideUndo = [&](const WideString&, const wizard::TJournalStep& step,
                            const std::function<void(const platform::ByteString&)>&) {
        if (step.act == wizard::TJournalAct::kLinkWas) {
          EXPECT_EQ(step.path, ziptest::ComponentPath(desktop / "OCR.lnk"));
          WriteText(desktop / "OCR.lnk", step.was.bytes);
        } else if (step.act == wizard::TJournalAct::kValueWas) {
          EXPECT_EQ(step.path, u"HKCU\\Software\\T");
          values[step.name] = step.was.bytes;
        }
        return true;
      };
    };
    TScriptedView view;
    if (killed) {
      ASSERT_NO_FATAL_FAILURE(RunKilledAt(r, "never", "never"));
      EXPECT_EQ(ziptest::ReadFileBytes(desktop / "OCR.lnk"), ziptest::ToBytes("the run's link"));
      wizard::TInstallOps ops = r.Ops();
      // The child's map was its own: here the value is as the kill left it.
      values[u"InstallPath"] = "the run's folder";
      wizard::TRecoveryTrust trust;
      trust.outside = ops.outsideUndo;
      const auto outcome = wizard::RecoverInterruptedRuns(r.Folder(), nullptr, {1}, trust);
      EXPECT_EQ(outcome.journals, 1);
      EXPECT_TRUE(outcome.left.empty());
      EXPECT_EQ(values, valuesBefore);
    } else {
      EXPECT_THROW(r.Run(view), wizard::EInstallError);
      EXPECT_EQ(values, valuesBefore);
    }
    EXPECT_EQ(ziptest::ReadFileBytes(desktop / "OCR.lnk"), ziptest::ToBytes("older link")) << killed;
  }
}

// The folder a journal names, spelled another way (here through a link to
// it), is the folder recovered when it is the same folder.
TEST(InstallSession, AJournalNamingItsFolderOtherwiseIsStillItsFolders) {
  Reinstallation r;
  const auto before = Snapshot(r.out);
  ASSERT_NO_FATAL_FAILURE(RunKilledAt(r, "note:written: ", "Dict"));
  fs::create_directory_symlink(r.out, r.dir / "alias");
  const std::string named = platform::WideToUtf8(ziptest::ComponentPath(r.out));
  const std::string alias = platform::WideToUtf8(ziptest::ComponentPath(r.dir / "alias"));
  for (const auto& entry : fs::directory_iterator(r.out)) {
    if (entry.path().filename().string().find(".setup-journal-") != 0) continue;
    const auto bytes = ziptest::ReadFileBytes(entry.path() / "journal");
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find(named), named.size(), alias);
    WriteText(entry.path() / "journal", text);
  }
  const auto outcome = wizard::RecoverInterruptedRuns(r.Folder(), nullptr, {1});
  EXPECT_EQ(outcome.journals, 1);
  EXPECT_TRUE(outcome.stillThere.empty());
  EXPECT_EQ(Snapshot(r.out), before);
}
#endif

}  // namespace

// The record written in batches: lines wait in the writer until the run
// flushes them. A finished run leaves none waiting; a run that ends early
// leaves the record as it was, whatever was flushed before the end.
TEST(InstallSession, RecordLinesWaitingInBatchesReachTheFileOrAreUndone) {
  for (const bool cancel : {false, true}) {
    Reinstallation r;
    TScriptedView view;
    if (cancel) view.stopAt = "z.txt";
    const fs::path record = r.out / "Uninstall.log";
    const auto before = Snapshot(r.out);
    auto waiting = std::make_shared<std::vector<std::string>>();
    std::vector<bool> flushes;  // onlyWhenDue of each call
    wizard::TInstallOps ops = r.Ops();
    ops.writeRecordLine = [waiting](const wizard::TRecordLine& line) {
      waiting->push_back(platform::WideToUtf8(line.key) + "=" + platform::WideToUtf8(line.value));
    };
    ops.flushRecord = [&, waiting](bool onlyWhenDue) {
      flushes.push_back(onlyWhenDue);
      std::ofstream file(record, std::ios::binary | std::ios::app);
      for (const std::string& line : *waiting) file << line << "\r\n";
      waiting->clear();
    };
    wizard::TInstallSession session(r.extractor, view);
    const wizard::TInstallSettings settings{r.Folder(), u"T", u"", u"Software\\T\\", "secret"};
    const auto run = [&] {
      session.Execute(wizardtest::InLanguage(3), settings, ops, [](const WideString&) { return 0; });
    };
    if (cancel) {
      EXPECT_THROW(run(), wizard::EInstallCancelled);
      EXPECT_EQ(Snapshot(r.out), before);
      continue;
    }
    run();
    EXPECT_TRUE(waiting->empty());
    ASSERT_FALSE(flushes.empty());
    EXPECT_FALSE(flushes.back());
    // Every file's two lines went through the writer: "n=path" and "Dn=time".
    const auto bytes = ziptest::ReadFileBytes(record);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line : {"=a.txt\r\n", "=Dict\\w.dat\r\n", "=Fresh\\Deep\\n.txt\r\n", "=z.txt\r\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
}
