// The approved purchase of 123,45 paid by a Visa card that the report, journal and --last tests
// share: its record as the program keeps it, and the terminal's frames with its header.
#pragma once

#include <string>
#include <vector>

#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"
#include "protocol/response.hpp"

namespace vendilox::test {

// The card number the terminal sends whole.
inline const std::string kPan = "4111111111111111";

// A frame of terminal 87654321 on 16 August 2018 at 14:30:05 with the given fields, each after
// its field separator.
inline std::string Frame(const std::vector<std::string>& fields) {
    std::string body;
    for (const auto& f : fields)
        body += FS + f;
    return STX +
           ("B00187654321180816143005"
            "0001" +
            LengthText(body.size()) + CrcText(Crc16(body))) +
           body + ETX;
}

// The purchase's record as a run accepts it.
inline TTransactionResult WorkedExample() {
    TTransactionResult r;
    r.ResponseCode = "000";
    r.StatusText = std::string(StatusApproved());
    r.TerminalNumber = "87654321";
    r.BatchNumber = "0000123";
    r.TypeCode = "00";
    r.TypeName = "nákup na terminálu"_w1250;
    r.CardTypeCode = "0";
    r.CardName = "Visa";
    r.CardNumber = kPan;
    r.AuthorizationCode = "12345678";
    r.TransactionDate = "08/16/2018";
    r.TransactionTime = "14:30:05";
    r.AmountDigits = "12345";
    r.AmountText = "123,45";
    r.HeaderFlag = "1";
    return r;
}

}  // namespace vendilox::test
