// The file layer against real files in a fresh directory, with nothing but the standard library
// around it, so that the same cases run on every system the program is built for.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../control/file_faults.hpp"

namespace vendilox::platform::files {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed with everything in it afterwards. Its name is
// ASCII, so a path in it is the same text in Windows-1250 and on the file system.
class FilesTest : public testing::Test {
  protected:
    // One random_device draw in the name gives each test a directory of its own under the system's
    // temporary directory. create_directory throws on any failure other than the directory already
    // being there, so no test runs without one.
    FilesTest() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("vendilox_files_" + std::to_string(random()));
        fs::create_directory(dir_);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the whole run instead of failing one test.
    ~FilesTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The layer takes paths as std::string, so the fixture hands over the path's string form. A
    // name with a slash, such as "no/f", names something under a subdirectory.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode and trunc keep CR LF, NUL and high bytes exactly and drop any earlier content.
    // ASSERT_TRUE in this void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty
    // string, so an emptied file and a missing one look alike here.
    std::string Get(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The names are sorted so that comparisons do not depend on the order in which the directory
    // yields entries. Tests compare this list with the expected names to show that no temporary or
    // extra file was left.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// The bytes a text-mode file would change: CR LF and a lone LF, the old end-of-file mark 0x1A,
// NUL, and bytes above 0x7F.
const std::string kBinary = std::string(
                                "a\r\nb\nc\x1A"
                                "d") +
                            '\0' + "\xE8\xFF\r";

// One read case. Setup says what is made at "f" beforehand: Bytes as its content for "file", an
// empty directory for "dir", nothing for "none". MaxBytes is the limit passed to ReadWholeFile and
// Status the expected result.
struct TReadCase {
    const char* Name;
    const char* Setup;  // "file", "dir" or "none"
    std::string Bytes;
    std::size_t MaxBytes;
    const char* Target;  // the name read
    TReadStatus Status;
};

class FilesReadTest : public FilesTest, public testing::WithParamInterface<TReadCase> {};

// The output starts as "stale" so the test sees ReadWholeFile replace it with the whole content on
// Ok and empty it on every other status. For example, 5001 bytes against a limit of 5000 give
// TooLarge and "", while 5000 against 5000 give Ok.
TEST_P(FilesReadTest, GivesTheWholeFileOrSaysWhyNot) {
    const TReadCase& c = GetParam();
    if (std::string(c.Setup) == "file")
        Put("f", c.Bytes);
    if (std::string(c.Setup) == "dir")
        fs::create_directory(dir_ / "f");

    std::string content = "stale";
    EXPECT_EQ(ReadWholeFile(Path(c.Target), c.MaxBytes, content), c.Status);
    EXPECT_EQ(content, c.Status == TReadStatus::Ok ? c.Bytes : "");
}

// A missing parent and a file standing where the parent directory should be both read as NotFound.
// A directory at the name itself gives Failed: something is there, but it is no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesReadTest,
    testing::Values(
        TReadCase{"BinaryBytesAsTheyAre", "file", kBinary, 100, "f", TReadStatus::Ok},
        TReadCase{"EmptyFile", "file", "", 100, "f", TReadStatus::Ok},
        TReadCase{"ExactlyTheLimit", "file", std::string(5000, 'x'), 5000, "f", TReadStatus::Ok},
        TReadCase{"OneByteOverTheLimit", "file", std::string(5001, 'x'), 5000, "f",
                  TReadStatus::TooLarge},
        TReadCase{"MissingFile", "none", "", 100, "f", TReadStatus::NotFound},
        TReadCase{"MissingDirectory", "none", "", 100, "no/f", TReadStatus::NotFound},
        TReadCase{"DirectoryIsNoFile", "dir", "", 100, "f", TReadStatus::Failed},
        TReadCase{"FileInPlaceOfTheDirectory", "file", "x", 100, "f/x", TReadStatus::NotFound}),
    [](const auto& info) { return std::string(info.param.Name); });

// The old content, 38 bytes, is longer than kBinary's 12, so any byte left past the new end would
// show in the comparison. The single entry proves that no temporary file was left beside it. The
// second call creates a file that was not there.
TEST_F(FilesTest, ReplaceOverwritesAnExistingFileWithTheExactBytes) {
    Put("a.ini", "old content, longer than the new one\r\n");
    ASSERT_TRUE(ReplaceWholeFile(Path("a.ini"), kBinary));
    EXPECT_EQ(Get("a.ini"), kBinary);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.ini"}) << "a temporary file was left";

    ASSERT_TRUE(ReplaceWholeFile(Path("new.ini"), "x"));
    EXPECT_EQ(Get("new.ini"), "x");
}

// There are two failures: a parent that does not exist, and a target that is a directory.
// Afterwards the directory is still a directory and nothing else has appeared in the test's
// directory.
TEST_F(FilesTest, FailedReplaceLeavesEverythingAsItWas) {
    EXPECT_FALSE(ReplaceWholeFile(Path("missing/a.ini"), "x"));
    fs::create_directory(dir_ / "adir");
    EXPECT_FALSE(ReplaceWholeFile(Path("adir"), "x"));
    EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"adir"});
}

// Size is checked only for the regular file. A name under a missing directory is reported as
// Missing, just like a plain missing name.
TEST_F(FilesTest, InspectTellsTheKindAndTheSizeOfAFile) {
    Put("f", std::string(1234, 'x'));
    fs::create_directory(dir_ / "d");

    const TPathInfo file = Inspect(Path("f"));
    EXPECT_EQ(file.Kind, TPathKind::RegularFile);
    EXPECT_EQ(file.Size, 1234u);
    EXPECT_EQ(Inspect(Path("d")).Kind, TPathKind::Directory);
    EXPECT_EQ(Inspect(Path("none")).Kind, TPathKind::Missing);
    EXPECT_EQ(Inspect(Path("none/f")).Kind, TPathKind::Missing);
}

// The list starts with a stale entry to show that ListDirectory empties it first. An empty
// directory gives an empty list, and a subdirectory is listed by name like a file. Entry order is
// not fixed, hence the sort; the expected single byte 0xED is the í of the Unicode name.
TEST_F(FilesTest, ListDirectoryGivesTheNamesInWindows1250) {
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ListDirectory(dir_.string(), names));
    EXPECT_TRUE(names.empty());

    Put("a.txt", "");
    // "nastavení" on the file system; the layer hands it back in Windows-1250.
    std::ofstream(dir_ / fs::path(u8"nastaven\u00ED"));
    fs::create_directory(dir_ / "sub");
    ASSERT_TRUE(ListDirectory(dir_.string(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "nastaven\xED", "sub"}));

    // A missing directory and a path that is a file both fail and leave the list empty. The list
    // is filled again before the second call so its emptying is seen afresh.
    EXPECT_FALSE(ListDirectory(Path("none"), names));
    EXPECT_TRUE(names.empty());
    names = {"stale"};
    EXPECT_FALSE(ListDirectory(Path("a.txt"), names));
    EXPECT_TRUE(names.empty());
}

// RemoveFile reports success whenever the file is gone afterwards: when it removed the file, when
// the file was already gone, and when its parent never existed. A directory is refused and left in
// place.
TEST_F(FilesTest, RemoveFileIsDoneAlsoWhenThereWasNothing) {
    Put("f", "x");
    EXPECT_TRUE(RemoveFile(Path("f")));
    EXPECT_FALSE(fs::exists(dir_ / "f"));
    EXPECT_TRUE(RemoveFile(Path("f")));
    EXPECT_TRUE(RemoveFile(Path("none/f")));
    fs::create_directory(dir_ / "d");
    EXPECT_FALSE(RemoveFile(Path("d")));
    EXPECT_TRUE(fs::is_directory(dir_ / "d"));
}

// One MakeDirectory call. Made is its expected return and After is what Inspect must find at
// Target afterwards; for a refused call, this shows that nothing replaced what was there.
struct TMakeDirectoryCase {
    const char* Name;
    const char* Setup;   // "file", "dir" or "none", at "d"
    const char* Target;  // the directory made
    bool Made;
    TPathKind After;  // what is at Target afterwards
};

class FilesMakeDirectoryTest : public FilesTest,
                               public testing::WithParamInterface<TMakeDirectoryCase> {};

// When a file occupies "d", its content is checked as well, so a refused MakeDirectory is seen to
// leave the file untouched.
TEST_P(FilesMakeDirectoryTest, IsThereAfterwardsOrSaysWhyNot) {
    const TMakeDirectoryCase& c = GetParam();
    const bool file = std::string(c.Setup) == "file";
    if (file)
        Put("d", "kept");
    if (std::string(c.Setup) == "dir")
        fs::create_directory(dir_ / "d");

    EXPECT_EQ(MakeDirectory(Path(c.Target)), c.Made);
    EXPECT_EQ(Inspect(Path(c.Target)).Kind, c.After);
    if (file) {
        EXPECT_EQ(Get("d"), "kept");
    }
}

// A directory that is already there counts as made. A missing parent is not created, so that call
// fails, as does a call where a file stands in place of the parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesMakeDirectoryTest,
    testing::Values(
        TMakeDirectoryCase{"New", "none", "d", true, TPathKind::Directory},
        TMakeDirectoryCase{"AlreadyThere", "dir", "d", true, TPathKind::Directory},
        TMakeDirectoryCase{"FileInItsPlace", "file", "d", false, TPathKind::RegularFile},
        TMakeDirectoryCase{"MissingParent", "none", "no/d", false, TPathKind::Missing},
        TMakeDirectoryCase{"FileInPlaceOfTheParent", "file", "d/e", false, TPathKind::Missing}),
    [](const auto& info) { return std::string(info.param.Name); });

// The existing "first\n" stays ahead of both writes, a Flush between writes does not change where
// the next one goes, and kBinary arrives unchanged. Reopening the same TFile on a name that does
// not exist creates the file.
TEST_F(FilesTest, AppendKeepsWhatIsThereAndAddsAtTheEnd) {
    Put("journal", "first\n");
    TFile file;
    ASSERT_EQ(file.OpenForAppend(Path("journal")), TFile::TOpenStatus::Opened);
    EXPECT_TRUE(file.Write("second\n"));
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Write(kBinary));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Get("journal"), "first\nsecond\n" + kBinary);

    ASSERT_EQ(file.OpenForAppend(Path("new")), TFile::TOpenStatus::Opened);
    EXPECT_TRUE(file.Write("x"));
    file.Close();
    EXPECT_EQ(Get("new"), "x");
}

// After ReadLastByte finds 'f', the next Write still lands at the end: "\nnext\n" follows "half"
// directly, so reading the last byte leaves the append position as it was. An empty file has no
// last byte and gives false. A directory cannot be opened for append, and the TFile stays closed.
TEST_F(FilesTest, AppendTakesOnlyARegularFileAndReadsItsLastByteInPlace) {
    Put("journal", "whole\nhalf");
    TFile file;
    ASSERT_EQ(file.OpenForAppend(Path("journal")), TFile::TOpenStatus::Opened);
    char last = 0;
    EXPECT_TRUE(file.ReadLastByte(last));
    EXPECT_EQ(last, 'f');
    EXPECT_TRUE(file.Write("\nnext\n"));
    EXPECT_TRUE(file.ReadLastByte(last));
    EXPECT_EQ(last, '\n');
    file.Close();
    EXPECT_EQ(Get("journal"), "whole\nhalf\nnext\n");

    ASSERT_EQ(file.OpenForAppend(Path("empty")), TFile::TOpenStatus::Opened);
    EXPECT_FALSE(file.ReadLastByte(last));
    file.Close();

    fs::create_directory(dir_ / "directory");
    EXPECT_EQ(file.OpenForAppend(Path("directory")), TFile::TOpenStatus::Failed);
    EXPECT_FALSE(file.IsOpen());
}

// The holder's open drops "report of the last run": after its one write, the file holds just
// "new". A second open while the file is held gives InUse and leaves that TFile closed, so its
// Write fails. A missing parent gives Failed, not InUse.
TEST_F(FilesTest, ExclusiveFileIsRefusedWhileHeldAndEmptiedOnceTaken) {
    Put("result", "report of the last run");
    TFile holder;
    ASSERT_EQ(holder.OpenExclusive(Path("result")), TFile::TOpenStatus::Opened);
    EXPECT_TRUE(holder.Write("new"));

    TFile second;
    EXPECT_EQ(second.OpenExclusive(Path("result")), TFile::TOpenStatus::InUse);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(second.Write("x"));

    // The file is read only once it is free: on Windows nobody may read it while it is held.
    TFile moved = std::move(holder);
    // Moving hands the open file to the new TFile and leaves the source closed. Closing the new
    // one frees the file, so the next exclusive open succeeds and empties it again.
    EXPECT_FALSE(holder.IsOpen());
    moved.Close();
    EXPECT_EQ(Get("result"), "new");
    EXPECT_EQ(second.OpenExclusive(Path("result")), TFile::TOpenStatus::Opened);
    second.Close();
    EXPECT_EQ(Get("result"), "");

    EXPECT_EQ(TFile().OpenExclusive(Path("none/result")), TFile::TOpenStatus::Failed);
}

// ReadBack reads the whole file through the held handle. A fresh exclusive file reads back empty.
// Writes after a ReadBack still go to the end, so reading does not move the write position. Once
// the file is closed, ReadBack fails, and the file on disk keeps every byte.
TEST_F(FilesTest, HolderReadsItsFileBackAndWritesOnAtTheEnd) {
    TFile holder;
    ASSERT_EQ(holder.OpenExclusive(Path("result")), TFile::TOpenStatus::Opened);
    std::string content = "stale";
    EXPECT_TRUE(holder.ReadBack(content));
    EXPECT_EQ(content, "");

    // More than one read's buffer, so that the offsets of the reads after the first count.
    const std::string first = kBinary + std::string(5000, 'x');
    ASSERT_TRUE(holder.Write(first));
    EXPECT_TRUE(holder.ReadBack(content));
    EXPECT_EQ(content, first);
    ASSERT_TRUE(holder.Write("end"));
    EXPECT_TRUE(holder.ReadBack(content));
    EXPECT_EQ(content, first + "end");

    holder.Close();
    EXPECT_FALSE(holder.ReadBack(content));
    EXPECT_EQ(Get("result"), first + "end");
}

// A write through to the device whose flush fails (a share that fails only when its cache is
// written back) leaves the file as it was before the write, earlier writes whole.
TEST_F(FilesTest, WriteThroughWhoseFlushFailsIsCutBackToTheEarlierWrites) {
    TFile holder;
    ASSERT_EQ(holder.OpenExclusive(Path("result")), TFile::TOpenStatus::Opened);
    // The test expects one counted flush per successful WriteThrough, and FailFlushes makes the
    // next flush fail. The failed write's bytes, kBinary included, are gone afterwards, and the
    // third write follows the first directly, so the file's end was moved back as well.
    TFileFaults faults;
    ASSERT_TRUE(holder.WriteThrough("first report\r\n"));
    EXPECT_EQ(faults.Flushes(), 1);

    faults.FailFlushes(true);
    EXPECT_FALSE(holder.WriteThrough(kBinary + "second report\r\n"));
    std::string content;
    ASSERT_TRUE(holder.ReadBack(content));
    EXPECT_EQ(content, "first report\r\n");

    // Writing goes on where the file ends.
    faults.FailFlushes(false);
    ASSERT_TRUE(holder.WriteThrough("third\r\n"));
    ASSERT_TRUE(holder.ReadBack(content));
    EXPECT_EQ(content, "first report\r\nthird\r\n");
}

#ifdef _WIN32
// Holds a file open with no sharing, as a virus scanner does with a file just written.
class THeldFile {
  public:
    // Share mode 0 makes any other open of the file fail while this handle lives. OPEN_EXISTING
    // makes a missing file give INVALID_HANDLE_VALUE, which Held reports as not held.
    explicit THeldFile(const std::string& path)
        : handle_(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~THeldFile() { Release(); }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes at most once: the handle is reset after closing, so the destructor does nothing after
    // an explicit Release.
    void Release() {
        if (Held())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

// The other thread releases the file after 300 ms, while ReplaceWholeFile is already waiting; the
// call must outlast the hold and succeed. The thread captures held by reference, so it is joined
// before held leaves the block. In the second part the file stays held through the whole call,
// which must fail, keep "new" and leave no temporary file.
TEST_F(FilesTest, ReplaceWaitsForAFileHeldForAMomentAndGivesUpAfterASecond) {
    Put("a.ini", "old");
    {
        THeldFile held(Path("a.ini"));
        ASSERT_TRUE(held.Held());
        std::thread release([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.Release();
        });
        EXPECT_TRUE(ReplaceWholeFile(Path("a.ini"), "new"));
        release.join();
    }
    EXPECT_EQ(Get("a.ini"), "new");

    THeldFile held(Path("a.ini"));
    ASSERT_TRUE(held.Held());
    EXPECT_FALSE(ReplaceWholeFile(Path("a.ini"), "newer"));
    held.Release();
    EXPECT_EQ(Get("a.ini"), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.ini"}) << "a temporary file was left";
}
#endif

}  // namespace
}  // namespace vendilox::platform::files
