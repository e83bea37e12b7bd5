#pragma once
// A definition package: the zip archive delivered with the interface that
// publishes it in the target's catalogue. Of its members six are used:
// `collector`, `locale` and `version` (text files whose first line is the
// interface type, locale and version), `definition.xml` (the catalogue
// entry and its features), `help.chm` and `Browser.exe` (stored as files).
//
// Nothing is extracted to disk. The small members are read into memory;
// the two files are read straight from the archive, piece by piece, while
// they are stored (fileSource()), so a plug-in of many megabytes is never
// held whole. Only the six named members are read, found by their exact
// name at the top of the archive (or, failing that, by the same name in
// another letter case, as the packages are made on Windows). A package
// with any member whose name leaves the archive's folder (a ".." part, an
// absolute path or a drive) or that is a symbolic link is refused whole.
//
// Checking happens in two stages, in the order the upload reports them:
// open() reads the archive and the three identifying texts; checkContent()
// then checks that both files are there and reads definition.xml. Both
// report a problem as a value (PackageProblem) and never throw.
//
// The package owns the open archive; sources from fileSource() must not
// outlive it. Not for use from two threads at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Variant.h"
#include "db/BlobSource.h"

namespace tessera {

// What is wrong with a package, in the order the checks run.
enum class PackageFailure {
  Unreadable,      // not a zip archive, an unsafe or ambiguous member, a small member missing,
                   // a member or the whole package too large
  BadIdentity,     // collector, locale or version unreadable, empty or not of its form
  MissingHelp,     // no help.chm
  MissingBrowser,  // no Browser.exe
  BadDefinition,   // definition.xml not XML, or its elements or feature attributes missing
};

struct PackageProblem {
  PackageFailure failure = PackageFailure::Unreadable;
  std::string description;  // what exactly, for the log and the command line
  int number = 0;           // the zip library's error code where it gave one
};

// One row of g2_lu_f_lu.
struct DefinitionFeature {
  std::string keyValue, curValue, keyDesc;
};

// The catalogue entry, as it will be stored.
struct DefinitionEntry {
  std::string luId, locale, version;
  // Every column of the g2_server_lu insert, in its order, with the value
  // to store: texts as written, null where the rules say so, the flags as
  // -1 or 0. CHM_FILE_ID and BROWSER_PLUGIN_FILE_ID are Empty: the upload
  // fills them with the ids of the stored files.
  std::vector<std::pair<std::string, Variant>> columns;
  std::vector<DefinitionFeature> features;
};

class DefinitionPackage {
 public:
  // Largest member read: the identifying texts, definition.xml, any member.
  static constexpr std::uint64_t kMaxTextBytes = 64 * 1024;
  static constexpr std::uint64_t kMaxDefinitionBytes = 16 * 1024 * 1024;
  static constexpr std::uint64_t kMaxMemberBytes = 64ull * 1024 * 1024;
  // All members together, uncompressed.
  static constexpr std::uint64_t kMaxPackageBytes = 96ull * 1024 * 1024;

  enum class File { Help, Browser };

  ~DefinitionPackage();
  DefinitionPackage(const DefinitionPackage&) = delete;
  DefinitionPackage& operator=(const DefinitionPackage&) = delete;

  // Opens the archive, checks every member name and size and reads
  // collector, locale and version. Null with `problem` filled on failure.
  static std::unique_ptr<DefinitionPackage> open(const std::string& path, PackageProblem& problem);

  const std::string& luId() const { return m_entry.luId; }
  const std::string& locale() const { return m_entry.locale; }
  const std::string& version() const { return m_entry.version; }
  // LU_ID + "-" + LU_LOCALE_ID + "-" + LU_VERSION: the FILES folder name.
  std::string directoryName() const;

  // Checks that help.chm and Browser.exe are there and reads
  // definition.xml into entry(). nullopt when all is well.
  std::optional<PackageProblem> checkContent();
  // After checkContent() succeeded.
  const DefinitionEntry& entry() const { return m_entry; }

  // The size of a file member (after checkContent() succeeded), and a
  // source that reads it from the archive while it is stored. The source
  // throws when the archive turns out damaged (a CRC or decompression
  // error, more bytes than stated, the package's limit passed), which
  // fails the statement that was storing it.
  std::uint64_t fileSize(File f) const;
  std::unique_ptr<db::BlobSource> fileSource(File f);

 private:
  struct Archive;
  DefinitionPackage();
  std::optional<PackageProblem> parseDefinition(const std::string& xml);

  std::unique_ptr<Archive> m_archive;
  DefinitionEntry m_entry;
  std::string m_definitionXml;
};

}  // namespace tessera
