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

std::string find_match_mark_script(bool shown)
{
    // The colour comes in a style sheet the script adopts into the document once, when it
    // first marks a match: only pages searched get it. A page that drops the document's
    // adopted sheets loses the colour until the next find puts it back.
    return std::string("(() => {\n"
                       "  const name = 'zuvo-find-match';\n"
                       "  if (typeof Highlight !== 'function' || !window.CSS || !CSS.highlights) return false;\n"
                       "  const selection = window.getSelection();\n"
                       "  if (!")
        + (shown ? "true" : "false")
        + " || !selection || selection.rangeCount === 0 || selection.isCollapsed) {\n"
          "    // Emptied rather than taken out: the engine draws a mark's ranges again only when\n"
          "    // they leave the mark, not when the whole mark goes.\n"
          "    CSS.highlights.get(name)?.clear();\n"
          "    return false;\n"
          "  }\n"
          "  if (typeof CSSStyleSheet === 'function' && Array.isArray(document.adoptedStyleSheets)) {\n"
          "    let sheet = window.__zuvoFindMatchSheet;\n"
          "    if (!sheet) {\n"
          "      sheet = new CSSStyleSheet();\n"
          "      sheet.replaceSync('::highlight(' + name + ') { background-color: #ffd23f; color: #1a1a1a; }');\n"
          "      window.__zuvoFindMatchSheet = sheet;\n"
          "    }\n"
          "    if (!document.adoptedStyleSheets.includes(sheet))\n"
          "      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];\n"
          "  }\n"
          "  CSS.highlights.set(name, new Highlight(selection.getRangeAt(0).cloneRange()));\n"
          "  return true;\n"
          "})()";
}

} // namespace zuvo
