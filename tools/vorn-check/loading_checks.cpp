// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// load and information: what a host learns before it creates a component.

#include <cstring>
#include <pugixml.hpp>

#include <vorn/module.h>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

// Checks what a module shows of itself through its operation table and its information text. Both
// checks start a remote through the context, load the module and end with finish(), which also
// tests the remote's exit status. The first looks at the offered operations for gaps that would
// leave a host stuck. The second parses the information as XML, compares it with the flags from
// the load, and asks for it again in other situations to see that it stays the same. Failures
// thrown by the driver are not caught here, so they end the check at that point.
constexpr uint32_t kInformationCapacity = 64 * 1024;

// The separator goes in front of a name once the text is no longer empty, so no comma trails at
// the end and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

BufferResult askInformation(ModuleDriver& driver, const std::string& with) {
  BufferResult information = driver.call("vorn_getModuleInformation", with, [&] {
    return driver.session().getModuleInformation(kInformationCapacity);
  });
  // An OK answer without a buffer is treated as an empty text, so callers can compare the bytes
  // alone and need not look at the present flag.
  if (information.result == VORN_RESULT_OK && !information.present) information.bytes.clear();
  return information;
}

}  // namespace

void checkLoad(CheckContext& context) {
  std::unique_ptr<ModuleDriver> driver = context.start();
  driver->load();
  const std::optional<RemoteFacts> facts = driver->facts();
  if (!facts) {
    context.note("the remote has no checking mode: the table's operations were not listed");
  } else {
    context.note("ABI " + std::to_string(facts->abiVersion) + ", table of " +
                 std::to_string(facts->tableSize) + " bytes, flags " + std::to_string(facts->flags) +
                 "; offers " + joined(facts->offered));
    const auto needs = [&](const char* operation, const char* why) {
      if (!facts->offers(operation)) {
        context.fail(Failure{"_define_target_library", context.setup().module,
                             std::string("the table's ") + operation + " is null: " + why});
      }
    };
    needs("vorn_create_component", "no host can make a component");
    needs("vorn_destroy_component", "a component can never be released");
    needs("vorn_component_getErrorDetail", "a failure can never be explained");
    const bool rowByRow =
        facts->offers("vorn_component_nextRecord") && facts->offers("vorn_component_getRecordValue");
    if (facts->offers("vorn_component_nextRecord") != facts->offers("vorn_component_getRecordValue")) {
      context.fail(
          Failure{"_define_target_library", context.setup().module,
                  "only one of vorn_component_nextRecord and vorn_component_getRecordValue is offered: "
                  "the row-by-row pair works only together"});
    }
    if (facts->offers("vorn_component_beginExecution") && !facts->offers("vorn_component_bulkFetch") &&
        !rowByRow) {
      context.fail(
          Failure{"_define_target_library", context.setup().module,
                  "the module executes but offers neither vorn_component_bulkFetch nor the row-by-row "
                  "pair: its output cannot be read"});
    }
  }
  driver->finish();
}

void checkInformation(CheckContext& context) {
  std::unique_ptr<ModuleDriver> driver = context.start();
  const LoadResult loaded = driver->load();
  const BufferResult first = askInformation(*driver, "capacity 65536, right after the load");
  if (first.result == VORN_RESULT_NOT_PROVIDED) {
    context.note("the module gives no module information");
    driver->finish();
    return;
  }
  driver->requireOk("vorn_getModuleInformation", "capacity 65536", first.result);
  const std::string& text = first.bytes;

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    context.fail(Failure{"vorn_getModuleInformation", "capacity 65536",
                         std::string("the module information is not well-formed XML: ") +
                             parsed.description() + " at byte " + std::to_string(parsed.offset)});
  } else {
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "ModuleInformation") != 0) {
      context.fail(
          Failure{"vorn_getModuleInformation", "capacity 65536",
                  std::string("the root element is <") + root.name() + ">, not <ModuleInformation>"});
    } else if (*root.attribute("name").value() == '\0') {
      context.fail(Failure{"vorn_getModuleInformation", "capacity 65536",
                           "<ModuleInformation> has no name attribute"});
    } else {
      const pugi::xml_node interaction = root.child("Interaction");
      if (interaction && interaction.attribute("supported").as_bool() != loaded.supportsInteraction) {
        context.fail(Failure{"vorn_getModuleInformation", "capacity 65536",
                             std::string("<Interaction supported=\"") +
                                 interaction.attribute("supported").value() +
                                 "\"> disagrees with the table's flags, which say interaction is " +
                                 (loaded.supportsInteraction ? "supported" : "not supported")});
      }
    }
  }

  // The same text on every call, before and after a component exists, and in another process.
  const auto same = [&](const BufferResult& again, const std::string& when) {
    if (again.result != first.result || again.bytes != text) {
      context.fail(Failure{"vorn_getModuleInformation", when,
                           "the module information changed: " + std::to_string(again.bytes.size()) +
                               " bytes (result " + std::to_string(again.result) + "), " +
                               std::to_string(text.size()) + " bytes the first time"});
    }
  };
  same(askInformation(*driver, "capacity 65536, asked again"), "asked a second time in the same process");
  driver->initialise();
  driver->create();
  same(askInformation(*driver, "capacity 65536, with a component"), "asked while a component exists");
  driver->finish();
  std::unique_ptr<ModuleDriver> other = context.start();
  other->load();
  same(askInformation(*other, "capacity 65536, in a second process"), "asked in a second process");
  other->finish();
}

}  // namespace vorn
