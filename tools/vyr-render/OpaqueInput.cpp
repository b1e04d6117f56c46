/*
 * Works out which option labels the plug-in will receive and, when these take the person mask from
 * alpha, builds one line of advice. sent() resolves a single option from the parameter list and
 * the user's settings, alphaNeeds() turns three of them into two flags, and opaqueInputWarning()
 * words the result with the names the host shows. Nothing is printed or changed here.
 */
#include "tools/vyr-render/OpaqueInput.h"

#include <cctype>

namespace vyrrender {
namespace {

// Makes names comparable whatever their case or separator: "Mask_Source" and "Mask Source" both
// become "mask source". The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF.
std::string lower(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An option parameter as it will be sent: the name the host shows and the
// label of the user's setting, else of its default. Empty label for a
// parameter that is missing or not an option.
struct Sent {
  std::string name;
  std::string label;
};

Sent sent(const std::vector<vyrhost::ParameterInfo>& parameters, const std::vector<ResolvedParam>& settings,
          const char* name) {
  Sent out;
  out.name = name;
  for (const vyrhost::ParameterInfo& p : parameters) {
    if (lower(p.name) != lower(name) || p.type != ffgl::kTypeOption) continue;
    float value = p.defaultValue;
    for (const ResolvedParam& s : settings) {
      // There is no break, so if the same index was set more than once, the last setting counts.
      if (s.index == p.index) value = s.value;
    }
    out.name = p.displayName.empty() ? p.name : p.displayName;
    for (size_t k = 0; k < p.optionLabels.size(); ++k) {
      // An option without a listed value counts by its position: with three labels and no values,
      // a setting of 1 picks the second label. A value that equals none of them leaves the label
      // empty.
      const float optionValue = k < p.optionValues.size() ? p.optionValues[k] : static_cast<float>(k);
      if (optionValue == value) out.label = p.optionLabels[k];
    }
    break;
  }
  return out;
}

struct AlphaNeeds {
  Sent scope;
  Sent mask;
  Sent blob;
  bool maskFromAlpha = false;
  bool blobPerson = false;
};

AlphaNeeds alphaNeeds(const std::vector<vyrhost::ParameterInfo>& parameters,
                      const std::vector<ResolvedParam>& settings) {
  AlphaNeeds needs;
  needs.scope = sent(parameters, settings, "Scope");
  needs.mask = sent(parameters, settings, "Mask_Source");
  needs.blob = sent(parameters, settings, "Blob_Source");
  // "Full Frame" needs no mask, and a luma key makes its own.
  needs.maskFromAlpha = lower(needs.scope.label) == "person" && lower(needs.mask.label).rfind("alpha", 0) == 0;
  // Person blobs matter only if the person mask itself comes from alpha, so this flag is never set
  // without maskFromAlpha.
  needs.blobPerson = needs.maskFromAlpha && lower(needs.blob.label) == "person";
  return needs;
}

// Gives, for example, Scope "Person", quotes included.
std::string quoted(const Sent& s) { return s.name + " \"" + s.label + "\""; }

}  // namespace

std::string opaqueInputWarning(const std::vector<vyrhost::ParameterInfo>& parameters,
                               const std::vector<ResolvedParam>& settings, const std::string& input,
                               bool formatHasAlpha) {
  const AlphaNeeds needs = alphaNeeds(parameters, settings);
  if (!needs.maskFromAlpha) return {};
  std::string lumaKey = "Luma Key";
  for (const vyrhost::ParameterInfo& p : parameters) {
    // The advice quotes a parameter name for the user to type, so the shown name replaces the
    // built-in spelling when the plug-in has one.
    if (lower(p.name) == "luma key" && !p.displayName.empty()) lumaKey = p.displayName;
  }
  std::string text = "'" + input + "' " + (formatHasAlpha ? "is opaque in every frame" : "has no alpha") +
                     ": with " + quoted(needs.scope) + " and " + quoted(needs.mask) +
                     " the whole frame counts as the performer";
  if (needs.blobPerson) text += ", and " + quoted(needs.blob) + " tracks one frame-sized blob";
  text += ", and the debris layer draws nothing without a silhouette to break pieces off. To give the clip one: "
          "--key plate for a static camera (whatever moves becomes the performer), --vf chromakey=COLOUR:0.1:0.05 "
          "for a green or blue screen, or, when the performer is brighter than the background, --param \"" +
          needs.mask.name + "=Luma Key\" with a --param \"" + lumaKey + "=0.3\" that separates them; " +
          "--param \"" + needs.scope.name + "=Full Frame\"";
  if (needs.blobPerson) text += " with --param \"" + needs.blob.name + "=Motion\"";
  text += " only silences this, with no silhouette either";
  return text + " (parameters left as given)";
}

}  // namespace vyrrender
