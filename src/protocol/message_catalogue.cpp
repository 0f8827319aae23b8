// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/message_catalogue.h"

#include <cstring>

namespace Remote {
namespace {

template <typename Message, typename... Kinds>
MessageInfo infoOf(std::tuple<Kinds...>*) {
  return MessageInfo{Message::name,
                     Message::channel,
                     Message::sender,
                     Message::handler,
                     std::vector<ArgumentKind>{argumentKind<Kinds>()...},
                     std::strcmp(Message::name, calls::Terminate::name) != 0};
}

// The tuple pointers are null and are never followed: they only carry the type lists into
// deduction. The comma fold pushes the entries in tuple order.
template <typename... Messages>
void append(std::vector<MessageInfo>& into, std::tuple<Messages...>*) {
  (into.push_back(infoOf<Messages>(static_cast<typename Messages::Arguments*>(nullptr))), ...);
}

std::vector<MessageInfo> makeCatalogue() {
  std::vector<MessageInfo> all;
  append(all, static_cast<calls::All*>(nullptr));
  // calls::All leaves TERMINATE out, so it is appended by itself, after the calls and before the
  // services.
  append(all, static_cast<std::tuple<calls::Terminate>*>(nullptr));
  append(all, static_cast<services::All*>(nullptr));
  return all;
}

}  // namespace

const std::vector<MessageInfo>& messageCatalogue() {
  static const std::vector<MessageInfo> catalogue = makeCatalogue();
  return catalogue;
}

// The match is exact, and the pointer refers into the static catalogue, so the caller must not
// free it.
const MessageInfo* findMessage(const std::string& name) {
  for (const MessageInfo& message : messageCatalogue()) {
    if (name == message.name) return &message;
  }
  return nullptr;
}

std::vector<std::string> moduleOperationNames() {
  std::vector<std::string> names;
  for (const MessageInfo& message : messageCatalogue()) {
    // Drops the service messages by their sender and TERMINATE by its missing result.
    if (message.sender != Sender::Host || !message.hasResult) continue;
    if (message.name[0] == '_') continue;  // this program's own load calls
    names.emplace_back(message.name);
  }
  return names;
}

const char* channelName(MessageChannel channel) {
  switch (channel) {
    case MessageChannel::Main:
      return "main";
    case MessageChannel::AsyncToRemote:
      return "async_toremote";
    case MessageChannel::AsyncFromRemote:
      return "async_fromremote";
  }
  return "?";
}

const char* kindName(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::Int:
      return "int";
    case ArgumentKind::Uint:
      return "uint";
    case ArgumentKind::Status:
      return "status";
    case ArgumentKind::Text:
      return "text";
    case ArgumentKind::Flag:
      return "flag";
    case ArgumentKind::Buffer:
      return "buffer";
    case ArgumentKind::Value:
      return "value";
    case ArgumentKind::Block:
      return "block";
  }
  return "?";
}

}  // namespace Remote
