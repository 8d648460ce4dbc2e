// The program's embedded interface as the web views get it: the policy on the document
// admits exactly the interface script's SHA-256.

#include "config/embedded_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>

using namespace zuvo;

TEST(EmbeddedAssets, DocumentPolicyHashesTheInterfaceScript)
{
    auto provider = config::make_asset_provider(config::embedded_asset_source());
    auto document = provider("/");
    ASSERT_TRUE(document.has_value()) << "the interface table has no index.html";
    std::string policy;
    for (const auto& [k, v] : document->headers)
        if (k == "Content-Security-Policy")
            policy = v;
    ASSERT_FALSE(policy.empty());

    // Every module script the document loads is in the table and its hash is in the policy.
    std::regex script_tag(R"re(<script[^>]*src="([^"]+)")re");
    int scripts = 0;
    for (std::sregex_iterator it(document->body.begin(), document->body.end(), script_tag), end; it != end; ++it) {
        std::string src = (*it)[1];
        if (src.starts_with("./")) // relative to the document at the root
            src.erase(0, 1);
        auto file = provider(src);
        ASSERT_TRUE(file.has_value()) << src;
        EXPECT_EQ(file->mime_type, "text/javascript");
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(file->body.data()), file->body.size(), digest);
        unsigned char b64[64] = {};
        EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
        std::string source = "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
        EXPECT_EQ(source.size(), 53u);
        EXPECT_NE(policy.find("script-src 'self' " + source), std::string::npos) << policy;
        ++scripts;
    }
    EXPECT_GE(scripts, 1);
}
