// Serving the interface's files: documents carry the policy with the script hashes, other
// files their media type, unknown paths the interface document.

#include "config/app_config.h"
#include "config/asset_server.h"

#include <gtest/gtest.h>

#include <map>

using namespace zuvo;
using namespace zuvo::config;

namespace {

// Both functions share ownership of the map, so it lives on inside the source after this helper
// returns. The files a test passes in decide which keys exist.
AssetSource small_table(std::map<std::string, std::string> files)
{
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(files));
    AssetSource source;
    source.has = [shared](std::string_view key) { return shared->contains(std::string(key)); };
    source.contents = [shared](std::string_view key) -> Result<std::string> {
        // The key is present for has while reading it fails, which separates a damaged file from
        // an unknown one.
        if (std::string(key) == "/broken.js")
            return Error { "The embedded file /broken.js is damaged" };
        // at throws for a missing key, so the provider has to ask for contents only under keys
        // that has confirmed.
        return shared->at(std::string(key));
    };
    // This hash is expected on every document; the function below adds one for /inline.html alone.
    source.script_hashes = { "'sha256-AAAA'" };
    source.document_script_hashes = [](std::string_view key) {
        return key == "/inline.html" ? std::vector<std::string> { "'sha256-BBBB'" } : std::vector<std::string> {};
    };
    return source;
}

// Names are compared exactly. A missing header gives an empty string, which is how the script's
// case below shows that no policy was sent.
std::string header(const platform::AssetResponse& r, const std::string& name)
{
    for (const auto& [k, v] : r.headers) {
        if (k == name)
            return v;
    }
    return {};
}

} // namespace

TEST(AssetServer, ServesDocumentsFilesAndFallbacks)
{
    auto provider = make_asset_provider(small_table({ { "/index.html", "<!doctype html>" },
                                                      { "/assets/app.js", "console.log(1)" },
                                                      { "/inline.html", "<script>1</script>" },
                                                      { "/broken.js", "" } }));
    // The configured policy followed by the hash that small_table gives to all documents.
    const std::string policy = "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
                               "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-AAAA'";

    auto root = provider("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->body, "<!doctype html>");
    EXPECT_EQ(root->mime_type, "text/html");
    EXPECT_EQ(header(*root, "Content-Security-Policy"), policy);

    // No key matches /history, so the interface document answers with the same policy as the root.
    auto unknown = provider("/history?x=1");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->body, "<!doctype html>");
    EXPECT_EQ(header(*unknown, "Content-Security-Policy"), policy);

    auto script = provider("/assets/app.js");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->mime_type, "text/javascript");
    EXPECT_EQ(header(*script, "Content-Security-Policy"), "");

    // /inline resolves to /inline.html. The shared hash comes first and the document's own hash
    // after it.
    auto inline_doc = provider("/inline");
    ASSERT_TRUE(inline_doc.has_value());
    EXPECT_EQ(header(*inline_doc, "Content-Security-Policy"), policy + " 'sha256-BBBB'");

    // A damaged file is not answered with garbage.
    EXPECT_FALSE(provider("/broken.js").has_value());
}

TEST(AssetServer, TableWithoutDocumentAnswersNothing)
{
    // Without /index.html there is nothing to fall back to, so the root gets no response, while a
    // file that exists is still served.
    auto provider = make_asset_provider(small_table({ { "/a.css", "x" } }));
    EXPECT_FALSE(provider("/").has_value());
    EXPECT_TRUE(provider("/a.css").has_value());
}
