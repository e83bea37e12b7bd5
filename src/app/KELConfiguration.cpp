#include "app/KELConfiguration.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <unordered_map>

#include "app/ConfigCipher.h"
#include "app/ConfigPassword.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/FileAccess.h"
#include "platform/SecretFile.h"

namespace tessera {

namespace fs = std::filesystem;

struct KELConfiguration::Document {
  pugi::xml_document xml;
};

namespace {

const std::string kSeparator = ">>>" + std::string(62, '-');
constexpr const char* kRootName = "kelconfigurationxml";
constexpr const char* kReferenceText = "Norvik Tessera LIMS interface settings, file format 1";
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or -1 for a malformed, overlong or surrogate sequence.
long decodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  long cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + static_cast<size_t>(len) > s.size()) return -1;
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + static_cast<size_t>(k));
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<size_t>(len);
  return cp;
}

// Offset of the first byte that is not well-formed UTF-8, or npos.
size_t firstInvalidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    if (decodeUtf8(s, i) < 0) return at;
  }
  return std::string_view::npos;
}

bool isNameStart(long c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(long c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML element name without a namespace prefix.
bool isValidElementName(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  long first = decodeUtf8(name, i);
  if (first < 0 || !isNameStart(first)) return false;
  while (i < name.size()) {
    long c = decodeUtf8(name, i);
    if (c < 0 || !isNameChar(c)) return false;
  }
  return true;
}

// Text that XML 1.0 can carry: UTF-8 without control characters other
// than tab, line feed and carriage return.
bool isValidXmlText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    long c = decodeUtf8(s, i);
    if (c < 0) return false;
    if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// XML readers turn a carriage return inside text into a line feed; written
// as a character reference it comes back as itself. The writer never puts
// carriage returns of its own into the file, so every one is a value's.
std::string keepCarriageReturns(std::string s) {
  return text::replaceAll(std::move(s), "\r", "&#13;");
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

std::string errnoText(int err) {
  return std::generic_category().message(err);
}

// Finds the element of every key part, adding the missing ones (empty),
// and remembers each prefix so that a few thousand keys do not rescan long
// sibling lists.
class ElementWalker {
 public:
  explicit ElementWalker(pugi::xml_node data) : m_data(data) {}

  // The key's element; *complete tells whether every part already existed.
  pugi::xml_node walk(const std::string& key, bool* complete = nullptr) {
    pugi::xml_node node = m_data;
    bool found = true;
    size_t start = 0;
    for (;;) {
      size_t end = key.find('\\', start);
      std::string prefix = key.substr(0, end);
      auto it = m_cache.find(prefix);
      if (it != m_cache.end()) {
        node = it->second.node;
        found = found && it->second.existed;
      } else {
        std::string part = prefix.substr(start);
        pugi::xml_node next = node.child(part.c_str());
        bool existed = found && next;
        if (!next) next = node.append_child(part.c_str());
        found = existed;
        m_cache.emplace(std::move(prefix), Entry{next, existed});
        node = next;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (complete) *complete = found;
    return node;
  }

 private:
  // `existed`: the element and all its ancestors came from the document
  // rather than from this walker.
  struct Entry {
    pugi::xml_node node;
    bool existed;
  };
  pugi::xml_node m_data;
  std::unordered_map<std::string, Entry> m_cache;
};

}  // namespace

KELConfiguration::KELConfiguration() {
  // The built-in secret is put together at run time from single characters
  // so that it never appears whole in the binary's strings.
  const char pieces[10][2] = {{'T', 0}, {'q', 0}, {'7', 0}, {'#', 0}, {'v', 0},
                              {'L', 0}, {'2', 0}, {'@', 0}, {'x', 0}, {'P', 0}};
  for (const auto& piece : pieces) m_builtInKey += piece;
}

KELConfiguration::~KELConfiguration() = default;

void KELConfiguration::setPath(std::string_view path) {
  m_path = text::trim(path);
}

void KELConfiguration::log(const std::string& line, int level) const {
  if (m_log) m_log->WriteLog(line, level);
}

void KELConfiguration::logBlock(const std::string& headline, const std::string& details) const {
  log(kSeparator, 2);
  log(headline, 2);
  log("    Details:", 2);
  log(details, 2);
  log(kSeparator, 2);
}

void KELConfiguration::DefineTree(std::string_view key, std::string_view defaultValue) {
  std::string k = text::upper(text::trim(key));
  if (k.empty()) return;
  if (!m_table.exists(k)) m_table.add(k, std::string(defaultValue));
}

std::string KELConfiguration::item(std::string_view key) const {
  std::string k = text::upper(key);
  const std::string* v = k.empty() ? nullptr : m_table.lookup(k);
  if (!v) throw NumberedError(kUndefinedKeyError, "Key does not exist in TreeHash (KB10781): " + k);
  return *v;
}

void KELConfiguration::setItem(std::string_view key, std::string_view value) {
  std::string k = text::upper(key);
  std::string* v = k.empty() ? nullptr : m_table.findMutable(k);
  if (!v) throw NumberedError(kUndefinedKeyError, "Key does not exist in TreeHash (KB10781): " + k);
  *v = std::string(value);
  m_changeWasMade = true;
}

bool KELConfiguration::isStorableValue(std::string_view value) {
  return isValidXmlText(value);
}

bool KELConfiguration::ItemExists(std::string_view key) const {
  return !key.empty() && m_table.exists(key);
}

std::string KELConfiguration::keyFilePath() const {
  return m_path + ".key";
}

KELConfiguration::KeyLookup KELConfiguration::lookupKey() const {
  KeyLookup k;
  if (const char* env = std::getenv(kKeyEnvironmentVariable); env && *env) {
    k.key = env;
    k.source = KeySource::Environment;
    return k;
  }
  if (!m_path.empty()) {
    const std::string file = keyFilePath();
    // Never through a link, never waiting on a FIFO, never a file that
    // someone else could have put there or could change, and never more
    // than one key line is read.
    platform::SecretFileRead r = platform::readSecretFile(fs::path(file), kKeyFileMinBytes,
                                                          kKeyFileMaxBytes, fs::path(m_path));
    if (r.status != platform::SecretFileRead::Status::Missing) {
      k.source = KeySource::KeyFile;
      std::string why = r.problem;
      if (r.status == platform::SecretFileRead::Status::Read) {
        std::string line = r.content;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto raw = line.size() == 44 ? ConfigCipher::fromBase64(line) : std::nullopt;
        if (raw && raw->size() == 32) {
          k.key = line;
          return k;
        }
        why = "it does not hold one line of 44 base64 characters";
      } else if (r.wrongSize) {
        why = "it has " + std::to_string(r.size) + " bytes, not the " +
              std::to_string(kKeyFileMinBytes) + " to " + std::to_string(kKeyFileMaxBytes) +
              " of one key line";
      }
      k.error = "The configuration key file '" + file + "' cannot be read (" + why + ").";
      return k;
    }
  }
  k.key = m_builtInKey;
  k.source = KeySource::BuiltIn;
  return k;
}

std::string KELConfiguration::keySourceText(const KeyLookup& k) const {
  if (k.source == KeySource::Environment)
    return "the key in the environment variable " + std::string(kKeyEnvironmentVariable);
  if (k.source == KeySource::KeyFile) return "the key file '" + keyFilePath() + "'";
  return "the built-in key";
}

std::string KELConfiguration::cipherKey() const {
  return lookupKey().key;
}

std::optional<std::string> KELConfiguration::keyForSaving() {
  KeyLookup k = lookupKey();
  if (!k.error.empty()) {
    log(k.error + " Nothing was saved in KELConfiguration.SaveConfig().", 0);
    return std::nullopt;
  }
  if (k.source == KeySource::KeyFile) m_keyFileInUse = true;
  if (k.source != KeySource::BuiltIn) return k.key;
  const std::string file = keyFilePath();
  if (m_keyFileInUse) {
    // The settings in memory were sealed with a key file that has gone
    // since: a new key would leave every other copy of it unreadable.
    log("The configuration key file '" + file +
            "' is missing. Nothing was saved in KELConfiguration.SaveConfig().",
        0);
    return std::nullopt;
  }
  // The first encrypted save of this installation: a random key of its own,
  // readable by exactly those who may read the configuration.
  unsigned char raw[32];
  std::random_device rd;
  for (unsigned char& b : raw) b = static_cast<unsigned char>(rd());
  std::string key =
      ConfigCipher::toBase64(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
  std::FILE* f = platform::createForFolderGroup(fs::path(file));
  if (!f) {
    log("The configuration key file '" + file + "' cannot be created (" + errnoText(errno) +
            "). Nothing was saved in KELConfiguration.SaveConfig().",
        0);
    return std::nullopt;
  }
  std::string line = key + "\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::error_code ec;
    fs::remove(fs::path(file), ec);
    log("The configuration key file '" + file +
            "' cannot be written. Nothing was saved in KELConfiguration.SaveConfig().",
        0);
    return std::nullopt;
  }
  log("Created the configuration key file '" + file + "'.", 0);
  m_keyFileInUse = true;
  return key;
}

// ---------------------------------------------------------------- reading

bool KELConfiguration::ReadConfig() {
  m_readFailure.clear();
  std::error_code ec;
  bool missing =
      text::isBlank(m_path) || fs::status(fs::path(m_path), ec).type() == fs::file_type::not_found;
  if (missing) {
    log("Configuration file does not exist at " + m_path, 0);
    log("Attempting to create a default configuration file...", 0);
    if (!writeDefaultFile()) {
      log("Unable to create default configuration file in KELConfiguration.ReadConfig().", 0);
      m_readFailure = "no default configuration file could be created there";
      return false;
    }
    log("Default configuration file successfully created.", 0);
  }

  auto doc = std::make_unique<Document>();
  if (!loadDocument(*doc)) {
    log("LoadXML() failed in KELConfiguration.ReadConfig().", 0);
    return false;
  }
  if (!validate(*doc)) {
    if (m_readFailure.empty())
      m_readFailure = "it is not a configuration file of this program (expected <" +
                      std::string(kRootName) + "> with <spec version=\"1\"> and <data>)";
    log("ValidateXMLFormat failed in KELConfiguration.ReadConfig().", 0);
    return false;
  }
  if (!copyIntoTable(*doc)) {
    m_readFailure = "its settings could not be read";
    log("XMLtoTreeHash() failed in KELConfiguration.ReadConfig().", 0);
    return false;
  }
  m_document = std::move(doc);
  m_changeWasMade = false;
  return true;
}

bool KELConfiguration::loadDocument(Document& doc) {
  auto fail = [this](const std::string& details) {
    m_readFailure = details;
    logBlock("DocumentRoot.LoadXmlFile returned 0 in KELConfiguration.LoadXML()", details);
    return false;
  };
  std::error_code ec;
  fs::path file(m_path);
  fs::file_status st = fs::status(file, ec);
  if (ec) return fail("Cannot access '" + m_path + "': " + ec.message());
  if (!fs::is_regular_file(st)) return fail("'" + m_path + "' is not a regular file");
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail("Cannot access '" + m_path + "': " + ec.message());
  if (size > kMaxFileBytes)
    return fail("'" + m_path + "' has " + std::to_string(size) + " bytes; files above " +
                std::to_string(kMaxFileBytes) + " bytes are not read");

  std::FILE* f = std::fopen(m_path.c_str(), "rb");
  if (!f) return fail("Cannot open '" + m_path + "': " + errnoText(errno));
  // Read to the end rather than trusting the size: the file may change.
  std::string content;
  content.resize(static_cast<size_t>(size));
  size_t got = std::fread(content.data(), 1, content.size(), f);
  bool readError = std::ferror(f) != 0;
  int err = errno;
  char extra;
  bool longer = !readError && std::fread(&extra, 1, 1, f) == 1;
  std::fclose(f);
  if (readError) return fail("Cannot read '" + m_path + "': " + errnoText(err));
  if (longer) return fail("'" + m_path + "' changed while it was read");
  content.resize(got);

  if (size_t bad = firstInvalidUtf8(content); bad != std::string::npos)
    return fail("The file is not valid UTF-8 text (byte offset " + std::to_string(bad) + ")");

  pugi::xml_parse_result r =
      doc.xml.load_buffer(content.data(), content.size(), kParseFlags, pugi::encoding_utf8);
  if (!r) {
    // People fix the file in an editor: name the line and column as well.
    const size_t at =
        std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(r.offset, 0)), content.size());
    const size_t lineStart = content.rfind('\n', at == 0 ? 0 : at - 1);
    const long line = 1 + std::count(content.begin(), content.begin() + at, '\n');
    const size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
    return fail(std::string(r.description()) + " at line " + std::to_string(line) + ", column " +
                std::to_string(column) + " (byte offset " + std::to_string(r.offset) + ")");
  }
  return true;
}

bool KELConfiguration::validate(Document& doc) {
  try {
    pugi::xml_node root = doc.xml.document_element();
    if (!root || std::strcmp(root.name(), kRootName) != 0) return false;
    pugi::xml_node spec = root.child("spec");
    pugi::xml_node data = root.child("data");
    if (!spec || !data) return false;
    if (std::strcmp(spec.attribute("version").value(), "1") != 0) return false;
    m_keyFileInUse = false;
    if (std::strcmp(spec.attribute("encrypted").value(), "True") == 0) {
      // A file that cannot be decrypted stops here, and every later save
      // is refused until a read succeeds: starting on defaults would save
      // them over the real settings.
      const std::string refusal = "; nothing was read from it and nothing is saved over it.";
      KeyLookup k = lookupKey();
      if (!k.error.empty()) {
        m_undecryptable = true;
        log(k.error, 0);
        std::string why = k.error;
        if (!why.empty() && why.back() == '.') why.pop_back();
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        m_readFailure =
            "The configuration file '" + m_path + "' cannot be decrypted: " + why + refusal;
        log(m_readFailure, 0);
        return false;
      }
      bool decrypted = false;
      if (auto plain = ConfigCipher::open(data.text().get(), k.key)) {
        // Parsed apart first, so a damaged plain text leaves `data` as it was.
        pugi::xml_document fragment;
        if (firstInvalidUtf8(*plain) == std::string::npos &&
            fragment.load_buffer(plain->data(), plain->size(), kParseFlags | pugi::parse_fragment,
                                 pugi::encoding_utf8)) {
          while (pugi::xml_node child = data.first_child()) data.remove_child(child);
          for (pugi::xml_node child : fragment.children()) data.append_copy(child);
          decrypted = true;
        }
      }
      if (!decrypted) {
        m_undecryptable = true;
        log("Failed to decrypt XML data in KELConfiguration.ValidateXMLformat()", 0);
        if (k.source == KeySource::BuiltIn) {
          // Not sealed with the built-in key of older installations: the
          // key file it was sealed with has gone.
          m_readFailure = "The configuration key file '" + keyFilePath() +
                          "' is missing: the settings were encrypted with it and cannot be read "
                          "without it.";
        } else {
          m_readFailure = "The configuration file '" + m_path + "' cannot be decrypted with " +
                          keySourceText(k) + refusal;
        }
        log(m_readFailure, 0);
        return false;
      }
      m_keyFileInUse = k.source == KeySource::KeyFile;
    }
    m_undecryptable = false;
    return true;
  } catch (const std::exception& e) {
    log(std::string("Reading the configuration file failed: ") + e.what(), 1);
    return false;
  }
}

bool KELConfiguration::copyIntoTable(Document& doc) {
  try {
    pugi::xml_node data = doc.xml.document_element().child("data");
    ElementWalker walker(data);
    for (const std::string& key : m_table.keys()) {
      bool complete = false;
      pugi::xml_node node = walker.walk(key, &complete);
      // A missing element was added (empty) to the loaded document and the
      // key keeps its value; a present one gives its text, empty or not.
      if (complete) *m_table.findMutable(key) = node.text().get();
    }
    return true;
  } catch (const std::exception& e) {
    log(std::string("Reading the configuration's values failed: ") + e.what(), 1);
    return false;
  }
}

// ---------------------------------------------------------------- writing

bool KELConfiguration::buildFileText(bool encrypt, std::string& out) {
  // The configuration password reaches the file only as its salted hash,
  // whether it was set as typed (the window) or read from a file of an
  // older version; the table keeps the hash from then on.
  if (std::string* pw = m_table.findMutable(keys::PasswordProtectConfigPassword);
      pw && !isConfigPasswordHash(*pw)) {
    std::string hashed = hashConfigPassword(*pw);
    if (hashed.empty()) {
      log("The configuration password could not be hashed. Nothing was saved in "
          "KELConfiguration.SaveConfig().",
          0);
      return false;
    }
    *pw = std::move(hashed);
  }

  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child(kRootName);
  pugi::xml_node spec = root.append_child("spec");
  spec.append_attribute("version") = "1";
  pugi::xml_attribute encrypted = spec.append_attribute("encrypted");
  encrypted = "False";
  spec.text().set(kReferenceText);
  pugi::xml_node data = root.append_child("data");

  ElementWalker walker(data);
  bool ok = true;
  m_table.forEach([&](const std::string& key, const std::string& value) {
    if (!ok) return;
    for (const std::string& part : text::split(key, '\\')) {
      if (!isValidElementName(part)) {
        log("Key '" + key + "' cannot be saved: '" + part +
                "' is not a valid XML element name. Nothing was saved in "
                "KELConfiguration.SaveConfig().",
            0);
        ok = false;
        return;
      }
    }
    if (!isValidXmlText(value)) {
      log("Key '" + key +
              "' cannot be saved: its value is not valid XML text. Nothing was "
              "saved in KELConfiguration.SaveConfig().",
          0);
      ok = false;
      return;
    }
    pugi::xml_node node = walker.walk(key);
    if (!value.empty()) node.text().set(value.c_str());
  });
  if (!ok) return false;

  if (encrypt) {
    std::optional<std::string> key = keyForSaving();
    if (!key) return false;
    StringWriter plain;
    for (pugi::xml_node child : data.children()) child.print(plain, "", pugi::format_raw);
    std::optional<std::string> sealed =
        ConfigCipher::seal(keepCarriageReturns(std::move(plain.out)), *key);
    if (sealed) {
      while (pugi::xml_node child = data.first_child()) data.remove_child(child);
      data.text().set(sealed->c_str());
      encrypted = "True";
    } else {
      log("EncyptTree() failed in KELConfiguration.SaveConfig(). Will have to save without "
          "requested encyption.",
          2);
    }
  }

  StringWriter writer;
  doc.save(writer, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + keepCarriageReturns(std::move(writer.out));
  return true;
}

bool KELConfiguration::writeFile(const std::string& content) {
  auto fail = [this](const std::string& details) {
    m_readFailure = details;
    logBlock("XMLTree.SaveXML returned 0 in KELConfiguration.SaveXML()", details);
    return false;
  };
  if (text::isBlank(m_path)) return fail("No configuration file name is set");

  // A configuration reached through a symbolic link is replaced at the
  // link's target, so the link an installation set up stays in place.
  fs::path resolved(m_path);
  std::error_code linkEc;
  std::error_code statusEc;  // a missing final target is fine
  for (int depth = 0; depth < 16 && fs::is_symlink(fs::symlink_status(resolved, statusEc));
       ++depth) {
    fs::path next = fs::read_symlink(resolved, linkEc);
    if (linkEc) break;
    resolved = next.is_absolute() ? next : resolved.parent_path() / next;
  }
  std::string target = linkEc ? m_path : resolved.string();

  std::mt19937_64 rng(std::random_device{}());
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(rng()));
  std::string tmp = target + suffix;

  // Readable by the owner and the group of the configuration's folder (the
  // operators of an installation), never by others, before any content is
  // written: the file may hold passwords.
  std::FILE* f = platform::createForFolderGroup(fs::path(tmp));
  if (!f) return fail("Cannot create '" + tmp + "': " + errnoText(errno));
  std::error_code ec;
  bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  int err = errno;
  written = (std::fflush(f) == 0) && written;
  if (!written) err = errno;
  bool closed = std::fclose(f) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed || ec) {
    std::error_code ignore;
    fs::remove(fs::path(tmp), ignore);
    return fail("Cannot write '" + tmp + "': " + (ec ? ec.message() : errnoText(err)));
  }
  fs::rename(fs::path(tmp), fs::path(target), ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(fs::path(tmp), ignore);
    return fail("Cannot replace '" + target + "': " + ec.message());
  }
  return true;
}

bool KELConfiguration::writeDefaultFile() {
  std::string content;
  if (!buildFileText(false, content)) return false;
  return writeFile(content);
}

bool KELConfiguration::SaveConfig() {
  std::string content;
  try {
    if (!buildFileText(m_encryptData, content)) return false;
  } catch (const std::exception& e) {
    log(std::string("Saving the configuration failed: ") + e.what(), 1);
    return false;
  }
  bool saved = false;
  if (m_undecryptable) {
    log("The configuration file '" + m_path +
            "' could not be decrypted when it was last read. Nothing was saved in "
            "KELConfiguration.SaveConfig(), so that its settings are not lost.",
        0);
  } else {
    saved = writeFile(content);
  }
  m_changeWasMade = false;
  return saved;
}

void KELConfiguration::dumpConfiguration() {
  if (!m_log || m_log->Verbosity() < 2) return;
  log(kSeparator, 2);
  log("Configuration Settings :", 2);
  m_table.forEach([&](const std::string& key, const std::string& value) {
    log(key + " : " + shownSettingValue(key, value), 2);
  });
  log(kSeparator, 2);
}

}  // namespace tessera
