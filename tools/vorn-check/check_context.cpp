// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_context.h"

namespace vorn {
namespace {

// FNV-1a, then a SplitMix64 step: seeds that differ in one bit give unrelated streams.
uint64_t mix(uint64_t seed, const char* name, uint64_t variant) {
  uint64_t hash = 14695981039346656037ull;
  // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
  // the platform's char.
  for (const char* c = name; *c != '\0'; ++c)
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  // Variant 0 adds nothing, leaving the seed and the name's hash. Because the name takes part, a
  // check run alone draws the same numbers as in a full run.
  uint64_t z = seed ^ hash ^ (variant * 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

CheckContext::CheckContext(const CheckSetup& setup, const Check& check, CallLog& log)
    : setup_(setup), check_(check), log_(log) {}

uint64_t CheckContext::seed(uint64_t variant) const { return mix(setup_.seed, check_.name, variant); }

std::unique_ptr<ModuleDriver> CheckContext::start(const InputTable* input, uint64_t variant) {
  return std::make_unique<ModuleDriver>(setup_, log_, check_.name, input != nullptr ? *input : setup_.input,
                                        seed(variant));
}

Rows CheckContext::ordinaryOutput(const InputTable* input) {
  std::unique_ptr<ModuleDriver> driver = start(input);
  driver->prepare();
  Output output = driver->execute();
  driver->finish();
  // The rows are a member of a local, so without the move they would be copied.
  return std::move(output.rows);
}

void CheckContext::fail(Failure failure) { failures_.push_back(std::move(failure)); }

bool CheckContext::attempt(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const CheckFailed& failed) {
    // Only CheckFailed is absorbed; CheckSkipped and other exceptions pass through. Failures the
    // body recorded through fail() without throwing still give true.
    fail(failed.failure());
    return false;
  }
}

void CheckContext::note(const std::string& text) {
  // Several notes join into one line, as in "first; second".
  if (!notes_.empty()) notes_ += "; ";
  notes_ += text;
}

void CheckContext::skip(const std::string& reason) const { throw CheckSkipped(reason); }

}  // namespace vorn
