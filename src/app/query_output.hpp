// What both executables do alike with the output of the queries --last and --version: the
// status lines of --last go to standard error in unattended mode only. Each executable writes the
// answer on its system's standard output.
#pragma once

#include <string>
#include <string_view>

#include "control/LastRun.hpp"
#include "platform/unattended.hpp"

namespace vendilox::app {

class TQueryOutputBase : public ILastRunOutput {
  public:
    void Status(platform::TColor colour, std::string_view caption) override {
        if (!platform::UnattendedMode())
            return;
        std::string line = colour == platform::TColor::Blue ? "blue " : "red ";
        line += caption;
        // Through the queue like every unattended line, so that a caller who reads standard
        // error only after the end never holds the answer back.
        platform::UnattendedOutput output(&platform::WriteStandardError);
        output.Post("status", line);
    }
};

}  // namespace vendilox::app
