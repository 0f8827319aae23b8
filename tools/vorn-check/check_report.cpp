// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_report.h"

#include <cstdio>
#include <pugixml.hpp>

#include "vorn-run/text_escape.h"

namespace vorn {
namespace {

// Turns check results into terminal lines, a JUnit XML document and a JSON document. resultLine
// serves one check; writeDetails, writeJUnit and writeJson each walk a whole RunSummary and take
// their totals from count, so the three agree. The terminal details and the XML share the block of
// text that failureText builds, while JSON writes the same facts as separate fields. Nothing here
// changes the summary or keeps state between calls.
std::string fixed(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct Counts {
  size_t passed = 0, failed = 0, skipped = 0;
};

// Counts checks, not Failure entries: a check with three failures adds 1 to failed.
Counts count(const std::vector<CheckResult>& results) {
  Counts counts;
  for (const CheckResult& result : results) {
    if (result.outcome == Outcome::kPass) ++counts.passed;
    if (result.outcome == Outcome::kFail) ++counts.failed;
    if (result.outcome == Outcome::kSkip) ++counts.skipped;
  }
  return counts;
}

// An empty call or with prints as "-", as for an exception that CheckRunner could not tie to a
// call. The text ends with a line break, which the splitting loop in writeDetails relies on.
std::string failureText(const Failure& failure, const std::string& reproduce) {
  return "called:    " + (failure.call.empty() ? std::string("-") : failure.call) + "\n" +
         "with:      " + (failure.with.empty() ? std::string("-") : failure.with) + "\n" +
         "happened:  " + failure.happened + "\n" + "reproduce: " + reproduce + "\n";
}

// Length of the UTF-8 sequence that starts at text[i], 0 when it is not a valid one.
size_t utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 0x6, so 2 bytes. A
  // stray continuation byte such as 0x80 matches no pattern and gives 0.
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text is refused here, before the loop could read past it.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// XML 1.0 has no place for control characters other than tab and line breaks.
std::string xmlSafe(const std::string& text) {
  std::string safe = text;
  for (char& c : safe) {
    // Where char is signed, bytes from 0x80 up would compare as less than 0x20 without this cast,
    // and UTF-8 letters would turn into question marks.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) c = '?';
  }
  return safe;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8Length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text, i, n);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  return out + "\"";
}

std::string resultLine(const CheckResult& result) {
  // Indexed by the numeric value of Outcome, so the words have to stay in the enum's order.
  static const char* const kWords[] = {"PASS", "FAIL", "SKIP"};
  std::string name = result.name;
  // Pads to 12 characters so that the times line up; max keeps a longer name whole, where a plain
  // resize to 12 would cut it.
  name.resize(std::max<size_t>(name.size(), 12), ' ');
  std::string line = std::string(kWords[static_cast<int>(result.outcome)]) + "  " + name + " " +
                     fixed(result.seconds, "%7.2f s");
  if (!result.note.empty()) line += "  " + result.note;
  return escapeForTerminal(line);
}

void writeDetails(std::ostream& out, const RunSummary& summary) {
  for (const CheckResult& result : summary.results) {
    for (const Failure& failure : result.failures) {
      out << "\nFAIL " << result.name << "\n";
      std::string text = failureText(failure, result.reproduce);
      size_t start = 0;
      while (start < text.size()) {
        // The search cannot miss, as the text ends with a line break, so end + 1 is a valid next
        // start. Splitting first gives each line of a longer message its own indent.
        const size_t end = text.find('\n', start);
        out << "  " << escapeForTerminal(text.substr(start, end - start)) << "\n";
        start = end + 1;
      }
    }
  }
  if (!summary.slowest.empty()) {
    out << "\nslowest calls:\n";
    for (const TimedCall& call : summary.slowest) {
      out << "  " << fixed(call.seconds, "%8.3f s") << "  " << call.call << " (" << call.check << ")\n";
    }
  }
  const Counts counts = count(summary.results);
  out << "\n"
      << summary.results.size() << " checks: " << counts.passed << " passed, " << counts.failed << " failed, "
      << counts.skipped << " skipped (" << fixed(summary.seconds, "%.1f s") << ")\n";
}

void writeJUnit(std::ostream& out, const RunSummary& summary) {
  const Counts counts = count(summary.results);
  // summary.setup must be set by the caller: it is null by default and dereferenced here, as in
  // writeJson.
  const CheckSetup& setup = *summary.setup;
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node suites = document.append_child("testsuites");
  suites.append_attribute("name").set_value("vorn-check");
  suites.append_attribute("tests").set_value(static_cast<unsigned long long>(summary.results.size()));
  suites.append_attribute("failures").set_value(static_cast<unsigned long long>(counts.failed));
  suites.append_attribute("skipped").set_value(static_cast<unsigned long long>(counts.skipped));
  suites.append_attribute("time").set_value(fixed(summary.seconds, "%.3f").c_str());
  pugi::xml_node suite = suites.append_child("testsuite");
  suite.append_attribute("name").set_value(("vorn-check " + setup.moduleArgument).c_str());
  suite.append_attribute("tests").set_value(static_cast<unsigned long long>(summary.results.size()));
  suite.append_attribute("failures").set_value(static_cast<unsigned long long>(counts.failed));
  // Stays 0 because CheckRunner records an unexpected std::exception as a failure of its check.
  suite.append_attribute("errors").set_value(0);
  suite.append_attribute("skipped").set_value(static_cast<unsigned long long>(counts.skipped));
  suite.append_attribute("time").set_value(fixed(summary.seconds, "%.3f").c_str());
  pugi::xml_node properties = suite.append_child("properties");
  const auto property = [&](const char* name, const std::string& value) {
    pugi::xml_node node = properties.append_child("property");
    node.append_attribute("name").set_value(name);
    node.append_attribute("value").set_value(value.c_str());
  };
  property("module", setup.moduleArgument);
  property("seed", std::to_string(setup.seed));
  property("level", std::to_string(setup.plan.level));
  for (const CheckResult& result : summary.results) {
    pugi::xml_node testcase = suite.append_child("testcase");
    testcase.append_attribute("classname").set_value("vorn-check");
    testcase.append_attribute("name").set_value(result.name.c_str());
    testcase.append_attribute("time").set_value(fixed(result.seconds, "%.3f").c_str());
    // A skipped check's note is the reason and goes into the message, so the system-out below
    // leaves it out. pugixml escapes markup characters itself; xmlSafe deals with control
    // characters.
    if (result.outcome == Outcome::kSkip) {
      testcase.append_child("skipped").append_attribute("message").set_value(xmlSafe(result.note).c_str());
    }
    // A check that went on after a failure can hold several. Each gets its own element, so there
    // can be more of them than the failures attribute says.
    for (const Failure& failure : result.failures) {
      pugi::xml_node node = testcase.append_child("failure");
      node.append_attribute("message").set_value(xmlSafe(failure.happened).c_str());
      node.append_attribute("type").set_value(failure.call.c_str());
      node.text().set(xmlSafe(failureText(failure, result.reproduce)).c_str());
    }
    if (!result.note.empty() && result.outcome != Outcome::kSkip) {
      testcase.append_child("system-out").text().set(xmlSafe(result.note).c_str());
    }
  }
  document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
}

void writeJson(std::ostream& out, const RunSummary& summary) {
  const CheckSetup& setup = *summary.setup;
  const Counts counts = count(summary.results);
  out << "{\n  \"module\": " << jsonString(setup.moduleArgument) << ",\n  \"seed\": " << setup.seed
      << ",\n  \"level\": " << setup.plan.level << ",\n  \"seconds\": " << fixed(summary.seconds, "%.3f")
      << ",\n  \"passed\": " << counts.passed << ",\n  \"failed\": " << counts.failed
      << ",\n  \"skipped\": " << counts.skipped << ",\n  \"checks\": [";
  for (size_t i = 0; i < summary.results.size(); ++i) {
    const CheckResult& result = summary.results[i];
    // The separator goes before each item except the first, so an empty list still gives valid
    // JSON.
    out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << jsonString(result.name)
        << ", \"outcome\": " << jsonString(outcomeName(result.outcome))
        << ", \"seconds\": " << fixed(result.seconds, "%.3f") << ", \"note\": " << jsonString(result.note)
        << ", \"reproduce\": " << jsonString(result.reproduce) << ", \"failures\": [";
    for (size_t f = 0; f < result.failures.size(); ++f) {
      const Failure& failure = result.failures[f];
      out << (f == 0 ? "" : ", ") << "{\"call\": " << jsonString(failure.call)
          << ", \"with\": " << jsonString(failure.with) << ", \"happened\": " << jsonString(failure.happened)
          << "}";
    }
    out << "]}";
  }
  out << "\n  ],\n  \"slowest\": [";
  for (size_t i = 0; i < summary.slowest.size(); ++i) {
    const TimedCall& call = summary.slowest[i];
    // Six decimals here against three for a check, so that a call of 0.0002 s does not show as
    // zero.
    out << (i == 0 ? "" : ", ") << "{\"call\": " << jsonString(call.call)
        << ", \"check\": " << jsonString(call.check) << ", \"seconds\": " << fixed(call.seconds, "%.6f")
        << "}";
  }
  out << "]\n}\n";
}

}  // namespace vorn
