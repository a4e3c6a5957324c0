#include "control/Report.hpp"

#include "protocol/cp1250.hpp"

namespace vendilox {

namespace {

// A field as the result file holds it: a line end or other control byte from the terminal
// would add lines, and a '|' in the summary line a column, which the caller would then read as
// other fields. Such bytes become '?'.
std::string ReportField(std::string_view text, bool summary) {
    std::string field(text);
    for (char& c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (summary && c == '|'))
            c = '?';
    }
    return field;
}

}  // namespace

void TOutputFile::Create(const std::string& path) {
    file_.Close();
    path_ = path;
    if (file_.OpenExclusive(path) != platform::files::TFile::TOpenStatus::Opened)
        throw EFCreateError("Cannot create file " + path);
}

void TOutputFile::Write(std::string_view bytes) {
    // Nothing to write is nothing to flush: the empty text written at start-up costs no wait
    // for the device before the request goes out.
    if (bytes.empty())
        return;
    // The caller must not find half a report: a write that fails is cut off again, so the file
    // holds the reports written before it, whole. The report reaches the device before the run
    // counts it written: on a network share the client takes a write into its cache and a
    // failure would show only when the file is closed at the end, where nobody hears of it,
    // leaving an approval with exit code 0 and no report.
    if (!file_.WriteThrough(bytes))
        throw EWriteError("Cannot write to file " + path_);
}

void CreateOutputFile(platform::IReportMemo& memo3, const std::string& outputPath,
                      TOutputFile& file) {
    memo3.Clear();
    file.Create(outputPath);
    file.Write(memo3.Text());
}

std::vector<std::string> ReportLines(const TTransactionResult& result) {
    std::vector<std::string> lines;
    std::string summary;
    for (const std::string* field :
         {&result.ResponseCode, &result.TerminalNumber, &result.BatchNumber, &result.TypeCode,
          &result.CardTypeCode, &result.CardNumber, &result.AuthorizationCode,
          &result.TransactionDate, &result.TransactionTime, &result.AmountDigits,
          &result.HeaderFlag}) {
        summary += ReportField(*field, true);
        summary += '|';
    }
    lines.push_back(summary);
    lines.push_back(std::string(35, '-'));

    auto labelled = [&lines](std::string_view label, std::string_view text) {
        std::string line(label);
        line += ReportField(text, false);
        lines.push_back(line);
    };
    labelled("Stav po zpracování: "_w1250, result.StatusText);
    labelled("Číslo terminálu POS: "_w1250, result.TerminalNumber);
    labelled("Číslo dávky: "_w1250, result.BatchNumber);
    labelled("Typ transakce: "_w1250, result.TypeName);
    labelled("Typ karty: "_w1250, result.CardName);
    labelled("Číslo karty: "_w1250, result.CardNumber);
    labelled("Autorizační kód: "_w1250, result.AuthorizationCode);
    labelled("Datum transakce: "_w1250, result.TransactionDate);
    labelled("Čas transakce: "_w1250, result.TransactionTime);
    labelled("Částka transakce: "_w1250, result.AmountText + std::string(" Kč"_w1250));
    return lines;
}

std::string ReportText(const TTransactionResult& result) {
    std::string text;
    for (const std::string& line : ReportLines(result)) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string ReportedStatusText(const TTransactionResult& result) {
    if (result.StatusText == StatusApproved() && result.TypeName == TypeNameRefund())
        return std::string(StatusRefundApproved());
    return result.StatusText;
}

void WriteReport(const TTransactionResult& result, platform::IReportMemo& memo3,
                 TOutputFile& file) {
    memo3.Clear();
    for (const std::string& line : ReportLines(result))
        memo3.AppendLine(line);
    // The report reaches the file in one write, so it is either there whole or not at all.
    file.Write(memo3.Text());
}

}  // namespace vendilox
