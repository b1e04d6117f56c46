// Writes the effect's descriptor for Kdenlive: the file that makes Kdenlive
// list frei0r.vyr_lumiweave among its effects, with the parameters' display
// names, ranges and option lists. Kdenlive shows a frei0r module only when
// such a file describes it. Run at build time from the effect's own
// parameters, so the file cannot drift from the module.
//
//   vyr-kdenlive-descriptor OUTPUT.xml
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "blob/LumiweaveDescription.h"
#include "blob/PIXA_Lumiweave.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Kdenlive shows a value as the frei0r value (0..1) times `factor`, between
// `min` and `max`. A range that starts at 0 shows in its own units; one that
// starts elsewhere shows as a percentage of its span, since the shown value
// can only be scaled, not shifted.
std::string RangeParameter(const ffglqs::Param& param) {
  const double low = param.GetMin();
  const double high = param.GetMax();
  const double frei0rDefault = (param.GetDefault() - low) / (high - low);
  const bool ownUnits = low == 0.0;
  const double factor = ownUnits ? high : 100.0;
  std::string name = param.GetDisplayName();
  if (!ownUnits) name += " (% of " + Number(low) + " to " + Number(high) + ")";
  return "  <parameter type=\"animated\" name=\"" + Escaped(param.GetName()) + "\" default=\"" +
         Number(frei0rDefault) + "\" min=\"0\" max=\"" + Number(factor) + "\" factor=\"" + Number(factor) +
         "\" decimals=\"" + (ownUnits ? "3" : "1") + "\">\n    <name>" + Escaped(name) + "</name>\n  </parameter>\n";
}

std::string OptionParameter(const ffglqs::ParamOption& option) {
  std::string values;
  std::string shown;
  for (size_t i = 0; i < option.GetElementCount(); ++i) {
    values += (i > 0 ? ";" : "") + option.GetLabel(i);
    shown += (i > 0 ? "," : "") + option.GetLabel(i);
  }
  return "  <parameter type=\"list\" name=\"" + Escaped(option.GetName()) + "\" default=\"" +
         Escaped(option.GetLabel(static_cast<size_t>(option.GetDefault()))) + "\" paramlist=\"" + Escaped(values) +
         "\">\n    <paramlistdisplay>" + Escaped(shown) + "</paramlistdisplay>\n    <name>" +
         Escaped(option.GetDisplayName()) + "</name>\n  </parameter>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vyr-kdenlive-descriptor OUTPUT.xml\n");
    return 2;
  }
  const vyrfx::PIXA_Lumiweave effect;
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n"
      "<effect tag=\"frei0r.vyr_lumiweave\" id=\"frei0r.vyr_lumiweave\" type=\"video\">\n"
      "  <name>Vyr Lumiweave</name>\n"
      "  <description>" + Escaped(vyrfx::kLumiweaveExplanation) + "</description>\n"
      "  <author>" + Escaped(vyrfx::kLumiweaveAuthor) + "</author>\n";
  for (const auto& param : effect.GetParams()) {
    if (const auto* option = dynamic_cast<const ffglqs::ParamOption*>(param.get()))
      xml += OptionParameter(*option);
    else
      xml += RangeParameter(*param);
  }
  xml += "</effect>\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << xml;
  if (!out.flush()) {
    std::fprintf(stderr, "vyr-kdenlive-descriptor: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
