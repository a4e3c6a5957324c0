#include "control/CommandLine.hpp"

#include "protocol/cp1250.hpp"
#include "protocol/text.hpp"

namespace vendilox {

namespace {

constexpr std::size_t kMaxAmountLength = 18;
constexpr std::size_t kAuthCodeLength = 8;
constexpr std::size_t kMaxInvoiceLength = 16;

// The operation title shown in the status caption; empty for a type the checks refuse.
std::string_view OperationTitle(std::int32_t transactionType) {
    switch (transactionType) {
        case 0:
            return "Nákup na terminálu"_w1250;
        case 4:
            return "Storno platby"_w1250;
        case 10:
            return "Návrat transakce"_w1250;
        case 60:
            return "Uzávěrka terminálu"_w1250;
        default:
            return {};
    }
}

// A control byte in a parameter that goes into the request would change the frame's fields: an
// FS starts another field, an ETX ends the frame. A character that Windows-1250 cannot hold came
// as SUB, a control byte too.
bool HasControlByte(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// Reports a failed check: the box, modal to the whole task, then exit code 1 and the end of the
// program once the user has closed it.
bool Refuse(std::string_view message, platform::IMessageBox& boxes, platform::IApplication& app) {
    boxes.Show("Chybné údaje"_w1250, message, platform::TBoxIcon::Information,
               platform::TBoxOwner::TaskModal);
    app.SetExitCode(1);
    app.Terminate();
    return false;
}

}  // namespace

bool ReadCommandLine(const std::vector<std::string>& params, TTransactionRequest& request,
                     platform::IMessageBox& boxes, platform::IApplication& app,
                     platform::IStatusCaption& caption) {
    if (params.size() < 3)
        return Refuse("Špatný počet parametrů!"_w1250, boxes, app);

    // A type that holds a control byte or a character the code page lacks is refused for that,
    // before it is read as a number, with the message of the other parameters.
    if (HasControlByte(params[0]))
        return Refuse("Parametry obsahují nepovolené znaky!"_w1250, boxes, app);
    request.TerminalId = std::string(8, ' ');
    request.TransactionType = StrToInt(params[0]);
    request.Amount = params[1];
    request.AuthCode = params[2];
    // The invoice number counts only when it is the last of exactly four parameters.
    request.InvoiceNumber = params.size() == 4 ? params[3] : std::string();

    std::string_view title = OperationTitle(request.TransactionType);
    if (title.empty()) {
        return Refuse("Špatný typ transakce.Povolené hodnoty jsou 0,4,10,60."_w1250, boxes, app);
    }
    if (request.Amount.size() > kMaxAmountLength) {
        return Refuse("Maximální délka částky je 18 znaků!"_w1250, boxes, app);
    }
    if (request.AuthCode.size() != kAuthCodeLength) {
        return Refuse("Délka autorizačního kódu musí být 8 znaků!"_w1250, boxes, app);
    }
    if (request.InvoiceNumber.size() > kMaxInvoiceLength) {
        return Refuse("Číslo faktury musí být dlouhé max. 16 znaků!"_w1250, boxes, app);
    }
    // Every parameter, the ignored ones after a fourth too: such a byte anywhere means that the
    // command line is not what its caller meant.
    for (const std::string& param : params) {
        if (HasControlByte(param))
            return Refuse("Parametry obsahují nepovolené znaky!"_w1250, boxes, app);
    }

    caption.SetCaption(title);
    return true;
}

}  // namespace vendilox
