// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-dissector/lua_message_table.h"

#include "protocol/message_catalogue.h"

namespace vorn::dissector {

// Renders the message catalogue as a Lua table enclosed in two marker lines, and swaps such a
// block into the text of a script. Both functions use the same markers, so the output of the first
// serves as the new block for the second, and a script that already holds the current table comes
// back unchanged.
std::string luaMessageTable() {
  std::string out = std::string(kBeginMarker) + "\nlocal messages = {\n";
  for (const Remote::MessageInfo& message : Remote::messageCatalogue()) {
    out += "  [\"" + std::string(message.name) + "\"] = { channel = \"" +
           Remote::channelName(message.channel) + "\", sender = \"" +
           (message.sender == Remote::Sender::Host ? "host" : "remote") + "\", handler = \"" +
           (message.handler == Remote::HandlerNumber::Dispatcher ? "dispatcher" : "table") +
           "\", result = " + (message.hasResult ? "true" : "false") + ", args = {";
    // The first argument follows a space and the later ones a comma, giving { "a", "b" } for two
    // and {} for none.
    const char* separator = " ";
    for (Remote::ArgumentKind kind : message.arguments) {
      out += separator + std::string("\"") + Remote::kindName(kind) + "\"";
      separator = ", ";
    }
    out += message.arguments.empty() ? "} },\n" : " } },\n";
  }
  return out + "}\n" + kEndMarker + "\n";
}

std::optional<std::string> replaceMessageTable(const std::string& script, const std::string& table) {
  const std::string begin = std::string(kBeginMarker) + "\n";
  const std::string end = std::string(kEndMarker) + "\n";
  const size_t from = script.find(begin);
  const size_t to = script.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
  // A second marker of either sort would leave the place of the table ambiguous.
  if (script.find(begin, from + 1) != std::string::npos || script.find(end, to + 1) != std::string::npos)
    return std::nullopt;
  // Cuts out the old marker lines too, because `table` brings its own.
  return script.substr(0, from) + table + script.substr(to + end.size());
}

}  // namespace vorn::dissector
