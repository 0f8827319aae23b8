// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-trace/trace_listing.h"

#include <cstdio>

namespace vorn {
namespace {

// Turns recorded entries into lines of the listing. Session and module records are written
// directly by add(); a message is decoded, matched against its channel's stack of open requests,
// which settles whether it is shown and how long its call took, and then passed to writeText or
// writeJson. The stacks live from entry to entry, so entries must be added in the order they were
// recorded, hidden ones included.
std::string milliseconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      // Bytes, not necessarily UTF-8: each one as its own code point keeps them all.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void TraceListing::add(const RecordedEntry& entry) {
  if (entry.kind != RecordKind::Message) {
    if (options_.json) {
      out_ << "{\"record\":" << jsonString(entry.kind == RecordKind::Session ? "session" : "module")
           << ",\"text\":" << jsonString(entry.bytes) << "}\n";
      return;
    }
    // "key value" lines, each shown as a comment line.
    std::string line;
    for (const char c : entry.bytes) {
      if (c != '\n') {
        line += c;
        continue;
      }
      out_ << "# " << line << '\n';
      line.clear();
    }
    // The last line may lack its line break.
    if (!line.empty()) out_ << "# " << line << '\n';
    return;
  }

  const Remote::DecodedMessage message = decoder_.decode(
      entry.channel, reinterpret_cast<const unsigned char*>(entry.bytes.data()),
      static_cast<uint32_t>(entry.bytes.size()));
  std::vector<Open>& open = open_[entry.channel];
  bool shown = false;
  // Stays -1 when there is no duration to show: for a request, or a reply without an open request.
  int64_t took = -1;
  if (message.reply) {
    if (!open.empty()) {
      // A reply follows its request's choice, whatever its own name is.
      shown = open.back().shown;
      took = static_cast<int64_t>(entry.nanoseconds - open.back().at);
      open.pop_back();
    } else {
      // With no request to follow, it is listed only when no filter is set.
      shown = options_.calls.empty();
    }
  } else {
    // A request at the top is chosen by its name; one nested inside goes with its call.
    shown = open.empty() ? options_.calls.empty() || options_.calls.count(message.name) != 0 : open.back().shown;
    // Hidden requests are pushed too: otherwise their replies would pop an outer call, and the
    // services nested in them would look like calls at the top.
    open.push_back(Open{entry.nanoseconds, shown});
  }
  if (!shown) return;
  ++listed_;
  if (options_.json) {
    writeJson(entry, message, took);
  } else {
    writeText(entry, message, took);
  }
}

void TraceListing::writeText(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs) {
  std::string line = milliseconds(entry.nanoseconds);
  // Right-aligns the time: 1234567 ns gives "1.235", which gets five spaces in front. Longer times
  // are not cut and shift the rest of the line.
  if (line.size() < 10) line.insert(0, 10 - line.size(), ' ');
  line += " ms  ";
  std::string channel = entry.channel;
  // Pads short names and cuts long ones to 18 characters, so the nesting indent starts in the same
  // column.
  channel.resize(18, ' ');
  line += channel;
  line.append(2 * static_cast<size_t>(message.depth), ' ');
  line += Remote::describeMessage(message, options_.maxBytes);
  if (tookNs >= 0) line += "  (" + milliseconds(static_cast<uint64_t>(tookNs)) + " ms)";
  out_ << line << '\n';
}

// Writes one object per line. maxBytes is not applied here, and keys that do not apply to a
// message are left out, so a reader must test for their presence.
void TraceListing::writeJson(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs) {
  out_ << "{\"ns\":" << entry.nanoseconds << ",\"channel\":" << jsonString(entry.channel)
       << ",\"from\":" << jsonString(entry.sentByHost ? "host" : "remote") << ",\"depth\":" << message.depth
       << ",\"type\":" << jsonString(message.reply ? "reply" : "request") << ",\"name\":" << jsonString(message.name);
  if (!message.reply) out_ << ",\"handler\":" << message.handler;
  if (message.result) out_ << ",\"result\":" << *message.result;
  if (message.noHandler) out_ << ",\"noHandler\":true";
  if (tookNs >= 0) out_ << ",\"tookNs\":" << tookNs;
  out_ << ",\"known\":" << (message.known ? "true" : "false") << ",\"malformed\":" << (message.malformed ? "true" : "false")
       << ",\"arguments\":[";
  for (size_t i = 0; i < message.arguments.size(); ++i) {
    const Remote::DecodedArgument& a = message.arguments[i];
    if (i > 0) out_ << ',';
    out_ << "{\"kind\":" << jsonString(Remote::kindName(a.kind));
    switch (a.kind) {
      case Remote::ArgumentKind::Text: out_ << ",\"value\":" << jsonString(a.bytes); break;
      case Remote::ArgumentKind::Flag: out_ << ",\"value\":" << (a.number != 0 ? "true" : "false"); break;
      case Remote::ArgumentKind::Buffer:
        // The same number appears under two keys: the capacity in a request, the size in a reply.
        out_ << (message.reply ? ",\"size\":" : ",\"capacity\":") << a.number;
        if (message.reply) out_ << ",\"present\":" << (a.present ? "true" : "false");
        if (a.present) out_ << ",\"bytes\":" << jsonString(a.bytes);
        break;
      case Remote::ArgumentKind::Value:
        // A request's argument gets only its kind. In a reply, null marks an absent value,
        // distinct from the empty string "".
        if (message.reply) out_ << ",\"value\":" << (a.present ? jsonString(a.bytes) : std::string("null"));
        break;
      case Remote::ArgumentKind::Block:
        if (message.reply) {
          out_ << ",\"values\":[";
          for (size_t j = 0; j < a.entries.size(); ++j) {
            if (j > 0) out_ << ',';
            out_ << (a.entries[j] ? jsonString(*a.entries[j]) : std::string("null"));
          }
          out_ << ']';
        }
        break;
      default: out_ << ",\"value\":" << a.number; break;
    }
    out_ << '}';
  }
  out_ << "]}\n";
}

}  // namespace vorn
