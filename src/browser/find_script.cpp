#include "browser/find_script.h"

#include "core/json.h"

namespace zuvo {

std::string find_script(std::string_view query, bool backwards)
{
    // The query goes in as a JSON string literal, so no text can break out of it.
    const std::string literal = to_compact_json(Json(std::string(query)));
    const char* direction = backwards ? "true" : "false";
    return "(() => {\n"
           "  const query = "
        + literal
        + ";\n"
          "  if (!query) return 0;\n"
          "  const needle = query.toLocaleLowerCase();\n"
          "  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);\n"
          "  const hidden = 'script,style,noscript,template,[hidden],[aria-hidden=\"true\"]';\n"
          "  let count = 0;\n"
          "  for (let node = walker.nextNode(); node; node = walker.nextNode()) {\n"
          "    const parent = node.parentElement;\n"
          "    if (!parent || parent.closest(hidden)) continue;\n"
          "    const text = (node.nodeValue || '').toLocaleLowerCase();\n"
          "    for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) count++;\n"
          "  }\n"
          "  window.find("
        + literal + ", false, " + direction
        + ", true, false, false, false);\n"
          "  return count;\n"
          "})()";
}

} // namespace zuvo
