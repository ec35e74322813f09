// The web page's side of the host services: links open in a new tab, the share text goes to
// the browser's clipboard.

#include <emscripten.h>

#include "engine/host/clipboard.h"
#include "engine/host/url_opener.h"

namespace {

// A tab opened with "noopener" cannot reach back into the game's page.
// clang-format off
EM_JS(int, lbOpenTab, (const char* url), {
  try {
    window.open(UTF8ToString(url), "_blank", "noopener");
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

// clang-format off
EM_JS(int, lbCopyText, (const char* text), {
  if (!navigator.clipboard || !navigator.clipboard.writeText) return 0;
  navigator.clipboard.writeText(UTF8ToString(text)).catch(function(){});
  return 1;
});
// clang-format on

}  // namespace

namespace lb {

bool launchUrl(const std::string& url, std::string* error) {
  // Only checked http and https links get here (openUrl); the browser opens them.
  if (lbOpenTab(url.c_str())) return true;
  *error = "the browser refused to open a new tab";
  return false;
}

bool setClipboardText(const std::string& text, std::string* error) {
  if (lbCopyText(text.c_str())) return true;
  if (error) *error = "the browser has no clipboard for this page";
  return false;
}

}  // namespace lb
