// What the window snapshot tools show: the content of a real run, an approved purchase over TCP,
// declined in the debug picture, so that the pictures show the window as a user sees it.
#pragma once

#include <string>

#include "control/Unit1.hpp"
#include "platform/platform.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox::snapshot {

// The log of an approved purchase over TCP, control bytes included.
inline const std::string kLog[] = {
    "Retezec pro vypocet CRC: \x1CT00\x1C"
    "B12345",
    "CRC: 8FBF",
    std::string("Odeslaná data(ASCII): "_w1250) +
        "\x02"
        "B001        2612111039080000000B8FBF\x1CT00\x1C"
        "B12345\x03",
    std::string("Odeslaná data(HEX): "_w1250) +
        "024230303120202020202020203236313231313130333930383030303030303042384642461C5430301C"
        "42313233343503",
    std::string("Přijmutá data: "_w1250) +
        "\x02"
        "B00187654321261211103908000100000000\x03",
    "Activity confirmation",
    std::string("Přijmutá data: "_w1250) +
        "\x02"
        "B001876543212612111039080001003B7D16\x1CR000\x1CT00\x1C"
        "B12345\x1CP411111******"
        "1111\x1C"
        "F12345678\x1CJVISA\x1CL0000123\x03",
    "CRC vypocitane z dat: 7D16",
    "CRC obsazene v hlavicce: 7D16",
    std::string("Odeslaná data: "_w1250) +
        "\x02"
        "B0018765432126121110390800010000A5A5\x03",
    "Konec transakce",
};

inline const std::string kReport[] = {
    "000|87654321|0000123|00|0|411111******1111|12345678|12/11/2026|10:39:08|12345|1|",
    "-----------------------------------",
    std::string("Stav po zpracování: "_w1250),  // the status text follows
    std::string("Číslo terminálu POS: 87654321"_w1250),
    std::string("Číslo dávky: 0000123"_w1250),
    std::string("Typ transakce: nákup na terminálu"_w1250),
    "Typ karty: Visa",
    std::string("Číslo karty: 411111******1111"_w1250),
    std::string("Autorizační kód: 12345678"_w1250),
    "Datum transakce: 12/11/2026",
    std::string("Čas transakce: 10:39:08"_w1250),
    std::string("Částka transakce: 123,45 Kč"_w1250),
};

// Fills the window: caption, log and report; in the debug layout, as the program applies it,
// after a declined operation.
inline void ShowRun(platform::TForm1Components& c, bool debug) {
    c.Panel2.SetCaption("Nákup na terminálu"_w1250);
    for (const std::string& line : kLog)
        c.Memo1.AppendLine(line);
    const std::string status(debug ? "Zrušeno zákazníkem"_w1250 : "Transakce provedena"_w1250);
    for (const std::string& line : kReport)
        c.Memo3.AppendLine(line.ends_with(": ") ? line + status : line);
    if (debug) {
        TForm1::ApplyDebugLayout(c.Layout);
        c.Panel2.SetColor(platform::TColor::Red);
    }
    c.Panel2.SetCaption(status);
}

}  // namespace vendilox::snapshot
