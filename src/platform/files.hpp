// The program's files: the settings file, the result file and the transaction journal. Every
// path is Windows-1250, like every text inside; each system's implementation converts it at the
// call (UTF-8 names on POSIX, the wide API on Windows). Files are always binary: no byte is added,
// dropped or taken as the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vendilox::platform::files {

enum class TReadStatus {
    Ok,
    NotFound,  // neither the file nor its directory is there
    TooLarge,  // the file holds more than the bytes allowed
    Failed,    // there, but not readable (no permission, a directory, a read error)
};

// Reads the whole file into content; any status but Ok leaves content empty.
TReadStatus ReadWholeFile(std::string_view path, std::size_t maxBytes, std::string& content);

// Replaces the file by content, or creates it: the bytes go to a temporary file beside it, which
// is flushed to the device and then moved over the file, so the file is always either the old one
// or the new one, whole. An existing file's permissions are kept. False when any step failed; the
// file is then as it was and no temporary file is left.
bool ReplaceWholeFile(std::string_view path, std::string_view content);

enum class TPathKind { Missing, RegularFile, Directory, Other };

struct TPathInfo {
    TPathKind Kind = TPathKind::Missing;
    std::uint64_t Size = 0;  // of a regular file
};

// What is at the path. Missing also when it cannot be told (the directory is not readable).
TPathInfo Inspect(std::string_view path);

// The names of the entries of a directory, without "." and "..", in no particular order. False
// when the directory cannot be read.
bool ListDirectory(std::string_view path, std::vector<std::string>& names);

// Deletes a file. True when it is gone, also when it was not there.
bool RemoveFile(std::string_view path);

// Makes a directory whose parent exists. True when it is there now, also when it already was.
bool MakeDirectory(std::string_view path);

// An open file of the program's own, written at its end.
class TFile {
  public:
    enum class TOpenStatus { Opened, InUse, Failed };

    TFile() = default;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;
    ~TFile();

    // The result file: created when missing and held, shared with no other process, until it is
    // closed. A file that another process holds answers InUse and is left as it was; only once
    // this process holds it is it emptied (a device has nothing to empty).
    TOpenStatus OpenExclusive(std::string_view path);
    // A journal: created when missing, its content kept; writes go to its end. Only a regular
    // file (also through a symbolic link) is taken: anything else (a FIFO, a device) answers
    // Failed at once, without waiting for a reader or a device.
    TOpenStatus OpenForAppend(std::string_view path);

    bool IsOpen() const { return handle_ != kClosed; }
    // Writes every byte. When not all could be written, what this write added is cut off again
    // where that can be done, so the file never ends in part of a write; then false.
    bool Write(std::string_view bytes);
    // Writes every byte and flushes them to the device before it returns true. A file on a
    // network share may take a write into the client's cache and fail only when that is
    // flushed; such a failure counts as a failed write, and what this call added is cut off
    // again where that can be done.
    bool WriteThrough(std::string_view bytes);
    // To the device, past the system's cache.
    bool Flush();
    // The whole content from the start, read through this handle, which leaves the position
    // where the writes go as it was. On Windows nobody else can read a file held exclusively,
    // this process included; false when it cannot be read.
    bool ReadBack(std::string& content) const;
    // The file's last byte, read through this handle like ReadBack; false when the file is
    // empty or cannot be read.
    bool ReadLastByte(char& byte) const;
    void Close();

  private:
    // The system's part of the writes above: where the next write goes (-1 when unknown),
    // every byte written, a failed write cut off again, the cache flushed to the device.
    std::int64_t Position() const;
    bool WriteAll(std::string_view bytes);
    void CutBackTo(std::int64_t position);
    bool FlushToDevice();

    static constexpr std::intptr_t kClosed = -1;
    // A file descriptor on POSIX, a HANDLE on Windows (whose invalid value is -1 as well).
    std::intptr_t handle_ = kClosed;
};

// Faults that a local disk never shows, put into the file layer by tests so that the program's
// answer to them can be seen. Never set outside tests.
namespace faults {

enum class TStep {
    Flush,    // TFile::Flush and the flush inside TFile::WriteThrough
    Replace,  // a whole-file replacement (ReplaceWholeFile), counted before it starts
};

// Called before each step; true makes the step fail as the system would have failed it. Null,
// the default, lets every step run.
using TFaultHook = bool (*)(TStep step);
void SetFaultHook(TFaultHook hook);
// Whether the hook makes this step fail; asked by the file layer itself.
bool Faulted(TStep step);

}  // namespace faults

}  // namespace vendilox::platform::files
