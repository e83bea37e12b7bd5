/*
 * Opens a definition package (a zip archive) and checks it in stages before anything in it is
 * stored. open() refuses an archive whose directory sizes pass the limits, or that holds a name
 * leaving its folder, a Unix symbolic link or a duplicated member. It then reads and validates the
 * collector, locale and version texts and loads definition.xml whole. checkContent() requires
 * help.chm and Browser.exe, records their sizes, and parses definition.xml into the entry's
 * columns and features. fileSource() streams either file through a MemberSource, and the shared
 * ReadCounter counts every byte any member yields against one package-wide limit.
 */
#include "defupload/DefinitionPackage.h"

#include <zip.h>

#include <array>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

#include "common/Text.h"

namespace tessera {

namespace {

// kCollector, kLocale and kVersion must stay 0 to 2, because open() also uses them to index its
// three-element texts array.
enum Member { kCollector, kLocale, kVersion, kDefinition, kHelp, kBrowser, kMemberCount };
// Archive entries are matched to these names ignoring ASCII case. An entry spelled exactly as here
// wins over one that differs only in case.
constexpr std::array<const char*, kMemberCount> kMemberNames = {
    "collector", "locale", "version", "definition.xml", "help.chm", "Browser.exe"};

// The file type bits of a member's Unix mode, as an archive made on Unix
// stores it (the high half of its external attributes), and a link's type:
// the archive's format, the same whatever system reads it.
constexpr zip_uint32_t kUnixFileType = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

// Turns a libzip error code, such as the one zip_open reports, into the library's text for it.
std::string zipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// A name that, extracted, would land outside the folder it is extracted
// into: absolute, on a drive, or with a ".." part (either separator).
bool leavesFolder(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return true;
  // Catches a drive prefix such as "C:name" or "C:\x".
  if (name.size() >= 2 && name[1] == ':') return true;
  // Backslashes become slashes first, so "a\..\b" splits into a, .. and b and is refused.
  for (const auto& part : text::split(text::replaceAll(std::string(name), "\\", "/"), '/'))
    if (part == "..") return true;
  return false;
}

// Only ASCII letters compare case-insensitively. Every other byte, including the bytes of UTF-8
// sequences, must match exactly.
bool asciiEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isValidUtf8(std::string_view s) {
  // A text counts as valid only when decoding and re-encoding it gives back exactly the same
  // bytes.
  return text::encodeUtf8(text::decodeUtf8(s)) == s;
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// The interface type number as g2_server.lu_id holds it.
bool isTypeNumber(std::string_view s) {
  // At most ten digits keeps stoll within range, and the leading-zero test refuses both "0" and
  // padded forms such as "042".
  if (s.empty() || s.size() > 10 || s.front() == '0') return false;
  for (char c : s)
    if (!isAsciiDigit(c)) return false;
  // For example, "2147483648" passes the digit checks but exceeds the limit and is refused.
  return std::stoll(std::string(s)) <= 2147483647LL;
}

// One part of a FILES folder name: nothing a client could take for a path.
bool isNamePart(std::string_view s) {
  // ".." is refused anywhere in the part, so "a..b" fails as well as "..".
  if (s.empty() || s.find("..") != std::string_view::npos) return false;
  for (char c : s) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !isAsciiDigit(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// A text from the package as it may appear in a message: one line, no
// controls, and not longer than a message needs.
std::string shown(std::string_view s) {
  constexpr size_t kShown = 80;
  // Longer texts are cut to their first 80 bytes, with "..." appended.
  if (s.size() <= kShown) return text::escapeControl(s);
  return text::escapeControl(s.substr(0, kShown)) + "...";
}

std::string tooLarge(const std::string& what, std::uint64_t limit) {
  return what + "; at most " + std::to_string(limit) + " bytes are read";
}

// The bytes the members of one package have yielded so far, whatever
// their headers say.
struct ReadCounter {
  std::uint64_t bytes = 0;
  // Counts `n` more bytes; false once the package passes its limit.
  bool count(std::uint64_t n) {
    // The limit applies to the sum over every member read through this counter. The text members,
    // definition.xml and both streamed files therefore share one budget.
    bytes += n;
    return bytes <= DefinitionPackage::kMaxPackageBytes;
  }
};

}  // namespace

// Owns the open archive and closes it with zip_discard, which writes nothing back. index holds
// each known member's entry number once open() has found it; size holds the help and browser sizes
// that checkContent() records.
struct DefinitionPackage::Archive {
  zip_t* zip = nullptr;
  std::array<std::optional<zip_uint64_t>, kMemberCount> index;
  std::array<std::uint64_t, kMemberCount> size{};
  ReadCounter read;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

namespace {

// Reads one whole member into `out`; false with `problem` on failure.
bool readMember(zip_t* zip, ReadCounter& counter, zip_uint64_t index, std::uint64_t limit,
                const char* name, std::string& out, PackageProblem& problem) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    problem.description = std::string("The size of member ") + name + " cannot be read";
    problem.number = ZIP_ER_INCONS;
    return false;
  }
  // The member's own limit is checked against its stated size before any byte is read. The buffer
  // is then sized exactly to that statement.
  if (st.size > limit) {
    problem.description = tooLarge(
        std::string("Member ") + name + " has " + std::to_string(st.size) + " bytes", limit);
    problem.number = ZIP_ER_INVAL;
    return false;
  }
  zip_file_t* f = zip_fopen_index(zip, index, 0);
  if (!f) {
    problem.number = zip_error_code_zip(zip_get_error(zip));
    problem.description = std::string("Member ") + name + " cannot be read: " + zip_strerror(zip);
    return false;
  }
  out.assign(static_cast<size_t>(st.size), '\0');
  std::uint64_t got = 0;
  bool ok = true;
  // Read to the end: the library checks the CRC when it reaches it.
  while (true) {
    char extra;
    // Once the stated size is filled, reads go into a one-byte scratch. Any byte landing there
    // means the member is longer than its header says, and the read fails.
    char* at = got < st.size ? out.data() + got : &extra;
    const zip_uint64_t want = got < st.size ? st.size - got : 1;
    zip_int64_t n = zip_fread(f, at, want);
    if (n < 0 || (got >= st.size && n > 0)) {
      problem.number = zip_error_code_zip(zip_file_get_error(f));
      problem.description =
          std::string("Member ") + name + " cannot be read: " + zip_file_strerror(f);
      ok = false;
      break;
    }
    // For example, a member stating 10 bytes takes one read of 10, then a one-byte read that must
    // answer 0 to end the loop.
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
    if (!counter.count(static_cast<std::uint64_t>(n))) {
      problem.number = ZIP_ER_INVAL;
      problem.description =
          tooLarge("The package expands beyond its limit", DefinitionPackage::kMaxPackageBytes);
      ok = false;
      break;
    }
  }
  zip_fclose(f);
  // A member that ends before its stated size is refused even though every read succeeded.
  if (ok && got != st.size) {
    problem.number = ZIP_ER_EOF;
    problem.description = std::string("Member ") + name + " ends early";
    ok = false;
  }
  return ok;
}

// Streams one member: reads it piece by piece and checks the CRC at its end.
class MemberSource : public db::BlobSource {
 public:
  // Keeps the archive pointer and a reference to the Archive's counter, so it must not outlive the
  // DefinitionPackage that made it.
  MemberSource(zip_t* zip, ReadCounter& counter, zip_uint64_t index, std::uint64_t size,
               std::string name)
      : m_zip(zip), m_counter(counter), m_index(index), m_size(size), m_name(std::move(name)) {}
  ~MemberSource() override {
    if (m_file) zip_fclose(m_file);
  }
  std::uint64_t size() const override { return m_size; }
  size_t read(std::uint8_t* buffer, size_t capacity) override {
    if (!m_file) {
      // The member is opened on the first read, not at construction.
      m_file = zip_fopen_index(m_zip, m_index, 0);
      if (!m_file) throw std::runtime_error(m_name + " cannot be read: " + zip_strerror(m_zip));
    }
    if (m_read >= m_size) return 0;
    // It never asks for more than the stated size, so a member longer than its header is noticed
    // only by the extra read below.
    const zip_uint64_t want = std::min<std::uint64_t>(capacity, m_size - m_read);
    const zip_int64_t n = zip_fread(m_file, buffer, want);
    if (n < 0) fail();
    m_read += static_cast<std::uint64_t>(n);
    // These bytes count toward the budget shared with every member read so far.
    if (!m_counter.count(static_cast<std::uint64_t>(n)))
      throw std::runtime_error(
          m_name + " cannot be read from the package: " +
          tooLarge("the package expands beyond its limit", DefinitionPackage::kMaxPackageBytes));
    if (m_read == m_size) {
      // One more read reaches the end, where the library checks the CRC:
      // a damaged member must fail before its last piece is stored.
      char extra;
      const zip_int64_t more = zip_fread(m_file, &extra, 1);
      if (more < 0) fail();
      if (more > 0)
        throw std::runtime_error(m_name +
                                 " cannot be read from the package: it holds more than the " +
                                 std::to_string(m_size) + " bytes its header states");
    }
    return static_cast<size_t>(n);
  }

 private:
  [[noreturn]] void fail() {
    throw std::runtime_error(m_name +
                             " cannot be read from the package: " + zip_file_strerror(m_file));
  }
  zip_t* m_zip;
  ReadCounter& m_counter;
  zip_uint64_t m_index;
  std::uint64_t m_size;
  std::string m_name;
  zip_file_t* m_file = nullptr;
  std::uint64_t m_read = 0;
};

}  // namespace

DefinitionPackage::DefinitionPackage() : m_archive(std::make_unique<Archive>()) {}
DefinitionPackage::~DefinitionPackage() = default;

std::unique_ptr<DefinitionPackage> DefinitionPackage::open(const std::string& path,
                                                           PackageProblem& problem) {
  // Every problem starts as Unreadable, and the identity checks below change it to BadIdentity.
  problem = PackageProblem{};
  problem.failure = PackageFailure::Unreadable;
  auto pkg = std::unique_ptr<DefinitionPackage>(new DefinitionPackage);
  Archive& a = *pkg->m_archive;
  int error = 0;
  a.zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!a.zip) {
    problem.number = error;
    problem.description = "'" + text::escapeControl(path) +
                          "' cannot be opened as a zip archive: " + zipErrorText(error);
    return nullptr;
  }

  // The sizes the archive's directory states, before anything is read: a
  // small package can expand to gigabytes.
  std::uint64_t total = 0;
  // The total covers every entry, whether or not it is a known member.
  const zip_int64_t count = zip_get_num_entries(a.zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    const char* raw = zip_get_name(a.zip, index, ZIP_FL_ENC_GUESS);
    // Names are shown cut and escaped. An entry without a name is shown by its number, for example
    // "#3".
    const std::string name = raw ? shown(raw) : "#" + std::to_string(index);
    if (zip_stat_index(a.zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      problem.number = ZIP_ER_INCONS;
      problem.description = "The size of member " + name + " cannot be read";
      return nullptr;
    }
    if (st.size > kMaxMemberBytes) {
      problem.number = ZIP_ER_INVAL;
      problem.description = tooLarge(
          "Member " + name + " expands to " + std::to_string(st.size) + " bytes", kMaxMemberBytes);
      return nullptr;
    }
    total += st.size;
    // The sum is checked as it grows, so the first entry that pushes it past the limit ends the
    // open.
    if (total > kMaxPackageBytes) {
      problem.number = ZIP_ER_INVAL;
      problem.description = "The members of the package expand to more than " +
                            std::to_string(kMaxPackageBytes) + " bytes; it is refused";
      return nullptr;
    }
  }

  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(a.zip, index, ZIP_FL_ENC_GUESS);
    // Nameless entries are passed over here; they match no member and were size-checked above.
    if (!raw) continue;
    const std::string name = raw;
    if (leavesFolder(name)) {
      problem.number = ZIP_ER_INVAL;
      problem.description = "The package holds a member whose name leaves its folder (" +
                            shown(name) + "); it is refused";
      return nullptr;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Only entries recorded as made on Unix carry the link type in these attributes. Entries from
    // other systems are not checked for it.
    if (zip_file_get_external_attributes(a.zip, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileType) == kUnixSymbolicLink) {
      problem.number = ZIP_ER_INVAL;
      problem.description = "The package holds a symbolic link (" + shown(name) +
                            "); packages with links are refused";
      return nullptr;
    }
    // For example, "Help.CHM" followed by "help.chm" leaves the slot on the exact name. Two exact
    // "help.chm" entries, or "Help.CHM" and "HELP.chm", are refused as duplicates.
    for (int m = 0; m < kMemberCount; ++m) {
      if (!asciiEqualsNoCase(name, kMemberNames[m])) continue;
      const bool exact = name == kMemberNames[m];
      auto& slot = a.index[m];
      if (slot) {
        const bool slotExact =
            zip_get_name(a.zip, *slot, ZIP_FL_ENC_GUESS) == std::string_view(kMemberNames[m]);
        if (exact == slotExact) {
          problem.number = ZIP_ER_INCONS;
          problem.description = std::string("The package holds member ") + kMemberNames[m] +
                                " more than once; it is refused";
          return nullptr;
        }
        if (!exact) continue;  // the exact name wins over another letter case
      }
      slot = index;
    }
  }

  std::array<std::string, 3> texts;
  // help.chm and Browser.exe are not required yet; checkContent() asks for them.
  for (int m : {kCollector, kLocale, kVersion, kDefinition}) {
    if (!a.index[m]) {
      problem.number = ZIP_ER_NOENT;
      problem.description = std::string("The package has no member ") + kMemberNames[m];
      return nullptr;
    }
  }
  for (int m : {kCollector, kLocale, kVersion}) {
    PackageProblem p;
    // Each text member is limited to kMaxTextBytes. A failed read keeps its number and description
    // but is classed as BadIdentity.
    if (!readMember(a.zip, a.read, *a.index[m], kMaxTextBytes, kMemberNames[m], texts[m], p)) {
      problem = p;
      problem.failure = PackageFailure::BadIdentity;
      return nullptr;
    }
    std::string& t = texts[m];
    // The value is the first line; a byte order mark is the file's, not
    // the value's.
    if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
    // Only the first line is kept, so "ABC\r\nxyz" becomes "ABC".
    t = t.substr(0, t.find_first_of("\r\n"));
    // NUL bytes are refused separately from the UTF-8 check.
    if (!isValidUtf8(t) || t.find('\0') != std::string::npos) {
      problem.failure = PackageFailure::BadIdentity;
      problem.description = std::string("Member ") + kMemberNames[m] + " is not UTF-8 text";
      return nullptr;
    }
    if (text::isBlank(t)) {
      problem.failure = PackageFailure::BadIdentity;
      problem.description = std::string("Member ") + kMemberNames[m] + " holds no value";
      return nullptr;
    }
    // The three texts name the catalogue row and make the FILES folder
    // name that the clients use: no path, no control, no second reading.
    const bool collector = m == kCollector;
    if (collector ? !isTypeNumber(t) : !isNamePart(t)) {
      problem.failure = PackageFailure::BadIdentity;
      problem.number = ZIP_ER_INVAL;
      problem.description =
          std::string("Member ") + kMemberNames[m] + " holds '" + shown(t) + "'; " +
          (collector ? "the collector is the interface type number (digits without a leading "
                       "zero, at most 2147483647)"
                     : std::string("the ") + kMemberNames[m] +
                           " may hold only letters, digits, '.', '_' and '-', and not '..'");
      return nullptr;
    }
  }
  // The identity is stored only after all three texts have passed. definition.xml is then loaded
  // whole, within kMaxDefinitionBytes.
  pkg->m_entry.luId = texts[kCollector];
  pkg->m_entry.locale = texts[kLocale];
  pkg->m_entry.version = texts[kVersion];
  PackageProblem p;
  if (!readMember(a.zip, a.read, *a.index[kDefinition], kMaxDefinitionBytes, "definition.xml",
                  pkg->m_definitionXml, p)) {
    // Here the read's problem is passed on as it stands, without being marked BadIdentity.
    problem = p;
    return nullptr;
  }
  return pkg;
}

std::string DefinitionPackage::directoryName() const {
  // For example, collector "1234", locale "en-US" and version "2.1" give "1234-en-US-2.1". The
  // checks in open() keep separators and ".." out of it.
  return m_entry.luId + "-" + m_entry.locale + "-" + m_entry.version;
}

// Needs a package that open() returned. It fills the size slots read by fileSize() and
// fileSource() and rebuilds the entry's columns and features from definition.xml. It answers
// nullopt when the package is fit to store.
std::optional<PackageProblem> DefinitionPackage::checkContent() {
  Archive& a = *m_archive;
  for (int m : {kHelp, kBrowser}) {
    PackageProblem p;
    // The failure kind names which file is at fault, whether it is missing or its size cannot be
    // used.
    p.failure = m == kHelp ? PackageFailure::MissingHelp : PackageFailure::MissingBrowser;
    if (!a.index[m]) {
      p.number = ZIP_ER_NOENT;
      p.description = std::string("The package has no member ") + kMemberNames[m];
      return p;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.zip, *a.index[m], 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      p.number = ZIP_ER_INCONS;
      p.description = std::string("The size of member ") + kMemberNames[m] + " cannot be read";
      return p;
    }
    if (st.size > kMaxMemberBytes) {  // open() refused it already; kept for the invariant
      p.number = ZIP_ER_INVAL;
      p.description = tooLarge(
          std::string("Member ") + kMemberNames[m] + " has " + std::to_string(st.size) + " bytes",
          kMaxMemberBytes);
      return p;
    }
    a.size[m] = st.size;
  }
  // Sizes are recorded before parsing, so they stay set even when definition.xml is refused.
  return parseDefinition(m_definitionXml);
}

std::uint64_t DefinitionPackage::fileSize(File f) const {
  // This is zero until checkContent() has recorded the size.
  return m_archive->size[f == File::Help ? kHelp : kBrowser];
}

std::unique_ptr<db::BlobSource> DefinitionPackage::fileSource(File f) {
  const int m = f == File::Help ? kHelp : kBrowser;
  // Only checks that open() found the member. The stream's length is the size checkContent()
  // recorded.
  if (!m_archive->index[m]) throw std::logic_error("fileSource before checkContent");
  // Every source shares the archive's counter, so streaming a file a second time counts against
  // the package limit again.
  return std::make_unique<MemberSource>(m_archive->zip, m_archive->read, *m_archive->index[m],
                                        m_archive->size[m], kMemberNames[m]);
}

std::optional<PackageProblem> DefinitionPackage::parseDefinition(const std::string& xml) {
  PackageProblem p;
  p.failure = PackageFailure::BadDefinition;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    p.description = std::string("definition.xml is not XML: ") + parsed.description() +
                    " at offset " + std::to_string(parsed.offset);
    return p;
  }
  auto element = [&](const char* name) {
    // find_node walks the whole document depth-first, so each name matches its first element
    // wherever that element is nested.
    return doc.find_node([name](const pugi::xml_node& n) {
      return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
    });
  };
  const pugi::xml_node lu = element("g2_server_lu");
  const pugi::xml_node features = element("g2_lu_f_lu");
  if (!lu || !features) {
    p.description =
        std::string("definition.xml has no element ") + (!lu ? "g2_server_lu" : "g2_lu_f_lu");
    return p;
  }

  DefinitionEntry& e = m_entry;
  // The lists are cleared first, so a repeated call rebuilds them instead of appending.
  e.columns.clear();
  e.features.clear();
  // A missing attribute reads as an empty string here.
  auto attr = [&](const char* name) { return std::string(lu.attribute(name).value()); };
  auto plain = [&](const char* name) { e.columns.emplace_back(name, Variant(attr(name))); };
  // A flag is set only when its text is exactly "true".
  auto flag = [&](const char* column, const char* attribute) {
    // For example, "true" stores -1, while "True", "1" or a missing attribute store 0.
    e.columns.emplace_back(column, Variant(attr(attribute) == "true" ? -1 : 0));
  };
  auto orNullWhenMissing = [&](const char* name) {
    const pugi::xml_attribute a = lu.attribute(name);
    // For UD_CAPTIONn, an absent attribute becomes null, while one that is present but empty stays
    // an empty string.
    e.columns.emplace_back(name, a ? Variant(std::string(a.value())) : Variant::null());
  };
  auto orNullWhenEmpty = [&](const char* name) {
    const std::string v = attr(name);
    // For BROWSER_CAPTIONn, an empty attribute and an absent one both become null.
    e.columns.emplace_back(name, v.empty() ? Variant::null() : Variant(v));
  };
  // The identity columns come from the package's text members, not from the XML.
  e.columns.emplace_back("LU_ID", Variant(e.luId));
  e.columns.emplace_back("LU_VERSION", Variant(e.version));
  e.columns.emplace_back("LU_LOCALE_ID", Variant(e.locale));
  for (const char* n : {"QUICK_DESC", "COLLECTOR_CONTEXT", "COLLECTOR_TYPE", "COLLECTOR_COM"})
    plain(n);
  flag("BROWSER_IMPLEMENTED", "BROWSER_IMPLEMENTED");
  const Variant fileIdLater;  // filled in when the files are stored
  e.columns.emplace_back("CHM_FILE_ID", fileIdLater);
  for (const char* n : {"UD_REQ1", "UD_REQ2", "UD_REQ3", "UD_REQ4", "UD_REQ5"}) flag(n, n);
  for (const char* n : {"UD_CAPTION1", "UD_CAPTION2", "UD_CAPTION3", "UD_CAPTION4", "UD_CAPTION5"})
    orNullWhenMissing(n);
  e.columns.emplace_back("BROWSER_PLUGIN_FILE_ID", fileIdLater);
  plain("BROWSER_CHM_ARTICLE_ID");
  for (const char* n :
       {"BROWSER_REQ1", "BROWSER_REQ2", "BROWSER_REQ3", "BROWSER_REQ4", "BROWSER_REQ5"})
    flag(n, n);
  for (const char* n : {"BROWSER_CAPTION1", "BROWSER_CAPTION2", "BROWSER_CAPTION3",
                        "BROWSER_CAPTION4", "BROWSER_CAPTION5"})
    orNullWhenEmpty(n);
  // Here the column and the attribute are spelled differently.
  flag("COLLECTOR_DATEADJUST_IMP", "COLLECTOR_DATEADJUST_IMPLEMENTED");
  plain("COLLECTOR_DATEADJUST_CAPTION");

  // Features in document order. Comments and processing instructions are
  // passed over; the walk ends at the first text among the children.
  for (pugi::xml_node n = features.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_comment || n.type() == pugi::node_pi) continue;
    // With the parser's default options, whitespace-only text between elements is not kept as a
    // node, so indentation does not end the walk.
    if (n.type() != pugi::node_element) break;
    // Other elements are skipped without ending the walk.
    if (std::strcmp(n.name(), "feature") != 0) continue;
    const pugi::xml_attribute key = n.attribute("KEYVALUE"), cur = n.attribute("CURVALUE"),
                              desc = n.attribute("KEY_DESC");
    // CURVALUE and KEY_DESC may be empty but must be present, and KEYVALUE must also be non-blank.
    if (!key || !cur || !desc || text::isBlank(key.value())) {
      p.description = "A feature of definition.xml lacks KEYVALUE, CURVALUE or KEY_DESC (feature " +
                      std::to_string(e.features.size() + 1) + ")";
      return p;
    }
    e.features.push_back({key.value(), cur.value(), desc.value()});
  }
  return std::nullopt;
}

}  // namespace tessera
