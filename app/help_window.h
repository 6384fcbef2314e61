// The help window, opened by the menu entry "帮助文档": the version, a credit line and the
// list of what the tool does, and a button that opens the online documentation page.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kestrix {
class Desktop;
namespace exe_funcs {
struct Configs;
}
}  // namespace kestrix

namespace vantorel {

struct Dicts;

// The twelve lines of the help window for program version `version`.
std::vector<std::string> help_lines(const std::string& version);

// Opens a new help window over `root` and returns it. Its button runs open_onlinedoc with
// `configs` and `desktop`, which must outlive `root`. Nothing here changes `dicts`.
QWidget* user_helpword(QWidget* root, const Dicts& dicts, const kestrix::exe_funcs::Configs& configs,
                       kestrix::Desktop& desktop);

// The address the documentation button opens: the setting onlinedoc_url with surrounding blanks
// dropped, when it is a web address (http or https with a host). Otherwise the empty text and,
// in `why`, the short message to show instead.
std::string onlinedoc_address(const kestrix::exe_funcs::Configs& configs, std::string* why = nullptr);

// Asks the browser to show the page at onlinedoc_url. When the setting is missing, blank or
// not a web address, a short message window over `window` says so and no browser is asked.
// The outcome of the browser request is not looked at.
void open_onlinedoc(QWidget* window, const kestrix::exe_funcs::Configs& configs, kestrix::Desktop& desktop);

}  // namespace vantorel
