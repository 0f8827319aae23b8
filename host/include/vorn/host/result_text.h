// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the results this program adds itself (VORN_RESULT_* in vorn/module.h) mean, in words, for
// messages. Any other result is the module's own: only its error detail can explain it.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// The meaning of `result` as the answer to the module call `call` ("the module does not provide
// vorn_component_configure" for 24), or the empty text for a result of the module's own making.
std::string resultMeaning(uint32_t result, const std::string& call);

// Whether `result` is one the program answers without the module having run (so the module's error
// detail has nothing to say about it).
bool answeredWithoutTheModule(uint32_t result);

}  // namespace vorn
