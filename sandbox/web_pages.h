// The operator's web pages the application opens (the fixed information pages, the home page's guide and activity,
// the card mall's disclaimer, the green-mobility rules and shares, the hospital's agreement and blacklist rules, the
// card's information page), each a short HTML page with a title, headings, paragraphs and a link back to the
// operator's home, written for the sandbox.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

class SealedServer;

struct WebPage {
    std::string path;   // "/s/a.html"
    std::string title;  // the page's <title>
    std::string html;
};

// Every page, in a fixed order.
const std::vector<WebPage>& webPages();

// Serves every page on `server` at its path.
void serveWebPages(SealedServer& server);

}  // namespace sandbox
