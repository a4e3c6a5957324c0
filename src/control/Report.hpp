// The result file and the report written into it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/window.hpp"
#include "protocol/response.hpp"

namespace vendilox {

// The result file cannot be created: "Cannot create file <path>".
class EFCreateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writing the report failed; the message names the file.
class EWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The result file, created empty at start-up and held open, exclusively, until the process ends.
class TOutputFile {
  public:
    TOutputFile() = default;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Creates or truncates the file at path (Windows-1250) and keeps it open, shared with no
    // other process; raises EFCreateError, also when another process holds it (its file is then
    // left as it was).
    void Create(const std::string& path);
    // Writes every byte at the current position and flushes them to the device; raises
    // EWriteError when not all were written or the flush failed, having cut the file back to
    // where the write began.
    void Write(std::string_view bytes);
    bool IsOpen() const { return file_.IsOpen(); }
    // What the file holds now, read through the held handle (see TFile::ReadBack).
    bool ReadBack(std::string& content) const { return file_.ReadBack(content); }
    const std::string& Path() const { return path_; }

  private:
    platform::files::TFile file_;
    std::string path_;
};

// Empties the report memo and creates the empty result file.
void CreateOutputFile(platform::IReportMemo& memo3, const std::string& outputPath,
                      TOutputFile& file);

// The report of a record: always 12 lines with 11 summary columns, without line ends. Control
// bytes in any field, and '|' in the summary line, are written as '?'.
std::vector<std::string> ReportLines(const TTransactionResult& result);
// The report as the result file holds it: the lines, each ended by CR LF.
std::string ReportText(const TTransactionResult& result);
// The status text an accepted response is reported with: an approved refund reads
// "Transakce zrušena", every other record its own status text.
std::string ReportedStatusText(const TTransactionResult& result);

// Renders the record into the report memo and writes the memo's whole text (ReportText) to the
// file.
void WriteReport(const TTransactionResult& result, platform::IReportMemo& memo3, TOutputFile& file);

}  // namespace vendilox
