// What the reliability cases share: the rig, with runs of this build's Linux program.
#pragma once

#include <chrono>
#include <filesystem>

#include "rig.hpp"

namespace vendilox::reliability {

using namespace rig;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This build's Linux program.
inline Target Linux() {
    return Target{VENDILOX_ECR};
}

// One run's directory with its own copy of this build's Linux program.
class RunDir : public rig::RunDir {
  public:
    RunDir() : rig::RunDir(Linux()) {}
};

}  // namespace vendilox::reliability
