// Build-time generator: turns the interface's built files into a C++ table of
// brotli-compressed entries with the CSP hashes of its scripts.
//   embed_assets <built dir> <output.cpp>

#include "core/files.h"

#include <algorithm>
#include <brotli/encode.h>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path)
{
    auto read = zuvo::read_whole_file(path);
    if (read.error != 0)
        throw std::runtime_error("cannot read " + path.string());
    return std::move(read.contents);
}

std::string compress(const std::string& data)
{
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-<base64>'", the form a script-src accepts.
std::string csp_hash(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::string mime_type(const fs::path& path)
{
    static const std::map<std::string, std::string> types = {
        { ".html", "text/html" },       { ".htm", "text/html" },
        { ".js", "text/javascript" },   { ".mjs", "text/javascript" },
        { ".css", "text/css" },         { ".json", "application/json" },
        { ".map", "application/json" }, { ".svg", "image/svg+xml" },
        { ".png", "image/png" },        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },      { ".gif", "image/gif" },
        { ".webp", "image/webp" },      { ".ico", "image/vnd.microsoft.icon" },
        { ".woff", "font/woff" },       { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },         { ".otf", "font/otf" },
        { ".txt", "text/plain" },       { ".wasm", "application/wasm" },
    };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Hashes of the inline <script> elements of a document (those without a src attribute).
std::vector<std::string> inline_script_hashes(const std::string& html)
{
    std::vector<std::string> hashes;
    std::string folded = lower(html);
    std::size_t pos = 0;
    while ((pos = folded.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = folded.find('>', pos);
        if (tag_end == std::string::npos)
            break;
        std::string tag = folded.substr(pos, tag_end - pos);
        std::size_t close = folded.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos
            || tag.find("\nsrc=") != std::string::npos;
        if (!external)
            hashes.push_back(csp_hash(html.substr(tag_end + 1, close - tag_end - 1)));
        pos = close;
    }
    return hashes;
}

void write_bytes(std::ostream& out, const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
        if (i % 24 == 23)
            out << '\n';
    }
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: embed_assets <built dir> <output.cpp>\n";
        return 2;
    }
    try {
        fs::path root = argv[1];
        std::vector<fs::path> files;
        if (fs::is_directory(root)) {
            for (const auto& entry : fs::recursive_directory_iterator(root))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        struct Entry {
            std::string key;
            fs::path file;
        };
        std::vector<Entry> entries;
        for (const auto& file : files)
            entries.push_back({ "/" + fs::relative(file, root).generic_string(), file });
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

        std::ostringstream out;
        out << "// Generated by embed_assets from the interface build. Do not edit.\n"
               "#include \"assets_table.h\"\n\n"
               "namespace zuvo::assets::generated {\nnamespace {\n";
        std::vector<std::string> script_hashes;
        std::ostringstream table;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string data = read_all(entries[i].file);
            std::string packed = compress(data);
            std::string mime = mime_type(entries[i].file);
            out << "const unsigned char data_" << i << "[] = {\n";
            write_bytes(out, packed);
            out << "};\n";
            std::vector<std::string> doc_hashes;
            if (mime == "text/javascript")
                script_hashes.push_back(csp_hash(data));
            if (mime == "text/html")
                doc_hashes = inline_script_hashes(data);
            out << "constexpr std::string_view doc_hashes_" << i << "[] = {";
            for (const auto& h : doc_hashes)
                out << quoted(h) << ", ";
            if (doc_hashes.empty())
                out << "\"\"";
            out << "};\n";
            table << "    { " << quoted(entries[i].key) << ", { data_" << i << ", " << packed.size() << " }, "
                  << data.size() << ", " << quoted(mime) << ", { doc_hashes_" << i << ", " << doc_hashes.size()
                  << " } },\n";
        }
        out << "const Asset entries[] = {\n" << table.str();
        if (entries.empty())
            out << "    { \"\", {}, 0, \"\", {} },\n"; // arrays cannot be empty; never returned
        out << "};\n";
        out << "constexpr std::string_view hashes[] = {";
        for (const auto& h : script_hashes)
            out << quoted(h) << ", ";
        if (script_hashes.empty())
            out << "\"\"";
        out << "};\n} // namespace\n\n";
        out << "std::span<const Asset> table() { return { entries, " << entries.size() << " }; }\n";
        out << "std::span<const std::string_view> script_hashes() { return { hashes, " << script_hashes.size()
            << " }; }\n\n} // namespace zuvo::assets::generated\n";

        // Rewritten only when different, so an unchanged interface rebuilds nothing.
        fs::path output = argv[2];
        std::string text = out.str();
        if (!fs::exists(output) || read_all(output) != text) {
            if (zuvo::write_whole_file(output, text) != 0)
                throw std::runtime_error("cannot write " + output.string());
        }
        std::cout << "embedded " << entries.size() << " interface files, " << script_hashes.size()
                  << " script hash(es)\n";
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
