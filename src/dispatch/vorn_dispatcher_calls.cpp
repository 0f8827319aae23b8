// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The dispatch table: every inbound call once, with its name, its channel and its module operation.
// An operation's parameters after the dispatcher are the call's arguments in request order; their
// kinds decide how the generic step reads the request and writes the reply (call_description.h).

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "check/check_extension.h"
#include "check/check_mode.h"
#include "dispatch/internal/checked_buffer.h"
#include "dispatch/module_fetch_block.h"
#include "dispatch/vorn_dispatcher.h"
#include "protocol/wire_constants.h"
#include "services/service_tables.h"

namespace Remote {

namespace {

uint32_t fetchIntoBlock(vorn::ExtensionWrapper& module, void* component, Uint& count, ModuleFetchBlock& block,
                        Uint& valuesPerRow, Uint& rows, Status& status) {
  // A count beyond what one fetch may carry is served as the largest one; the module fills fewer
  // rows, as it would for any small count, and the reply echoes the count it was given.
  count.value = std::min(count.value, kMaxBulkFetchCount);
  block.prepare(count.value);
  const uint32_t result = internal::fetchChecked(
      count.value, block.values(), block.lengths(), [&](unsigned char** values, uint32_t* lengths) {
        return module.vorn_component_bulkFetch(component, count.value, values, lengths, &valuesPerRow.value,
                                               &rows.value, &status.value);
      });
  // The module reports values per row × rows entries; the arrays hold count. The product is taken
  // in 64 bits and only the entries inside the arrays are sent and freed; the two counts go back
  // as the module left them, so a host sees when they claim more than the block carries.
  const uint64_t reported = static_cast<uint64_t>(valuesPerRow.value) * rows.value;
  block.adopt(static_cast<uint32_t>(reported < count.value ? reported : count.value));
  return result;
}

}  // namespace

std::vector<std::unique_ptr<const VornDispatcher::Call>> VornDispatcher::describeCalls() {
  using D = VornDispatcher;
  std::vector<std::unique_ptr<const Call>> calls;
  // Each call's name, channel and argument kinds come from its message (protocol/message_catalogue.h).
  const auto bind = [&calls](auto message, auto operation) {
    calls.push_back(describeCall<decltype(message), D>(std::move(operation)));
  };

  bind(calls::DefineTargetLibrary{}, [](D& d, TextView& text1, TextView& text2, Flag& interaction) {
    return d.defineTargetLibrary(text1, text2, interaction);
  });
  bind(calls::LastLoadFailure{}, [](D& d, BufferArg& buffer) { return d.lastLoadFailure(buffer); });
  // The checking mode; handleCall refuses the facts until it is on.
  bind(calls::CheckBegin{}, [](D&) {
    CheckMode::enable();
    return VORN_RESULT_OK;
  });
  bind(calls::CheckFacts{}, [](D& d, BufferArg& buffer) { return d.checkFacts(buffer); });
  bind(calls::Initialise{}, [](D& d, Int& host, Status& status) {
    d.hostTable_ = makeHostTable(host.value);
    return d.module().vorn_initialise(d.hostTable_, &status.value);
  });
  bind(calls::GetModuleInformation{}, [](D& d, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_getModuleInformation(data, buffer.capacity, &buffer.sizeVariable(),
                                                  &status.value);
    });
  });
  bind(calls::CreateComponent{}, [](D& d, Int& context, TextView& text, Status& status) {
    d.contextTable_ = makeContextTable(context.value);
    return d.createComponent([&](void** component) {
      return d.module().vorn_create_component(d.contextTable_, text.c_str(), component, &status.value);
    });
  });
  bind(calls::CreatePeer{}, [](D& d, Int& context, Int& value, TextView& text, Status& status) {
    d.contextTable_ = makeContextTable(context.value);
    return d.createComponent([&](void** component) {
      return d.module().quorext_create_peer(d.contextTable_, value.value, text.c_str(), component,
                                            &status.value);
    });
  });
  bind(calls::Configure{},
       [](D& d, Status& status) { return d.module().vorn_component_configure(d.component_, &status.value); });
  bind(calls::GetDataModel{}, [](D& d, Int& value, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getDataModel(d.component_, value.value, data, buffer.capacity,
                                                    &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::GetExecutionRequirements{}, [](D& d, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getExecutionRequirements(d.component_, data, buffer.capacity,
                                                                &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::BeginExecution{}, [](D& d, Int& iterator, Int& progress, Status& status) {
    d.progressTable_ = makeProgressTable(progress.value);
    d.iteratorTable_ = makeIteratorTable(iterator.value);
    // So that the module's first Next of this execution fetches anew.
    restartRowCache();
    return d.module().vorn_component_beginExecution(d.component_, d.iteratorTable_, d.progressTable_,
                                                    &status.value);
  });
  bind(calls::EndExecution{}, [](D& d, Status& status) {
    return d.module().vorn_component_endExecution(d.component_, &status.value);
  });
  // Its channel; handleCall also serves it when it arrives on main, from and into main's buffer.
  bind(calls::CancelExecution{}, [](D& d, Status& status) { return d.cancelExecution(status); });
  bind(calls::BeginInteraction{}, [](D& d, Int& channel, Status& status) {
    d.channelTable_ = makeChannelTable(channel.value);
    return d.module().vorn_component_beginInteraction(d.component_, d.channelTable_, &status.value);
  });
  bind(calls::EndInteraction{}, [](D& d, Status& status) {
    return d.module().vorn_component_endInteraction(d.component_, &status.value);
  });
  bind(calls::Request{}, [](D& d, TextView& text, Status& status) {
    const uint32_t length = text.size();
    return d.module().vorn_component_request(d.component_, text.c_str(), length, &status.value);
  });
  bind(calls::GetRequestReply{}, [](D& d, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getRequestReply(d.component_, data, buffer.capacity,
                                                       &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::NextRecord{}, [](D& d, Status& status) {
    return d.module().vorn_component_nextRecord(d.component_, &status.value);
  });
  bind(calls::GetRecordValue{}, [](D& d, Uint& column, ValueArg& value, Status& status) {
    // A module that writes nothing leaves a null value.
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    const uint32_t result =
        d.module().vorn_component_getRecordValue(d.component_, column.value, &bytes, &length, &status.value);
    // The module's bytes stay its own; only the copy travels.
    if (bytes == nullptr) {
      value.setNull();
    } else {
      value.setValue(bytes, length);
    }
    return result;
  });
  bind(calls::BulkFetch{},
       [](D& d, Uint& count, BlockReply& reply, Uint& valuesPerRow, Uint& rows, Status& status) {
         ModuleFetchBlock& block = d.fetchBlock();
         reply.block = &block;
         return fetchIntoBlock(d.module(), d.component_, count, block, valuesPerRow, rows, status);
       });
  bind(calls::GetErrorDetail{}, [](D& d, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getErrorDetail(d.component_, data, buffer.capacity,
                                                      &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::GetSQLGeneration{}, [](D& d, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getSQLGeneration(d.component_, data, buffer.capacity,
                                                        &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::GetCatalogueInformation{}, [](D& d, TextView& text, BufferArg& buffer, Status& status) {
    return internal::writeChecked(buffer, [&](char* data) {
      return d.module().vorn_component_getCatalogueInformation(
          d.component_, text.c_str(), data, buffer.capacity, &buffer.sizeVariable(), &status.value);
    });
  });
  bind(calls::DestroyComponent{}, [](D& d, Status& status) { return d.destroyComponent(status); });
  return calls;
}

}  // namespace Remote
