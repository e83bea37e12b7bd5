#pragma once
// The configuration store: every setting as a text value under an
// upper-case, backslash-separated key (OPTIONS\LOG_VERBOSITY), held in a
// HashTable and persisted in one XML file:
//
//   <kelconfigurationxml>
//     <spec version="1" encrypted="False|True">reference text</spec>
//     <data> OPTIONS/LOG_VERBOSITY ... one element per key part </data>
//   </kelconfigurationxml>
//
// Keys must be defined (DefineTree) before they are read or written;
// ReadConfig fills in only defined keys. Elements inside `data` follow the
// key table's enumeration order.
//
// Encryption (EncryptData): `data` then holds one base64 text, the sealed
// form of its child elements (see ConfigCipher: AES-256-GCM, PBKDF2). The
// secret comes, in this order, from the environment variable
// TESSERA_LIMS_CONFIG_KEY when it is set and not empty; else from the key
// file <path>.key, one line of 44 base64 characters. The first encrypted
// save without either creates that key file with a random key, readable by
// exactly those who may read the configuration. The key file is used only
// when it is a regular file (opened without following a link and without
// waiting on a FIFO) of 44 to 46 bytes, owned by the program's user, root
// or the configuration file's owner (the operators' window reads the
// service's files), and writable by nobody else. Files sealed by older installations
// with the built-in 10-character key (assembled at run time) still load
// when no key file exists.
//
// A configuration that cannot be decrypted (a wrong key, a key file that
// is refused or missing) makes ReadConfig fail with a line naming the file
// and where the key came from (readFailure), never a start on defaults;
// SaveConfig then refuses until a ReadConfig succeeds, so nothing is ever
// saved over it.
//
// The configuration password (OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD,
// when defined) is written as its salted hash (ConfigPassword.h): a value
// held as typed is replaced by its hash at the save.
//
// Files are never half-written: a save writes a temporary file in the same
// folder (readable by its owner and by the folder's group, never by others)
// and renames it over the old one, so a
// failed save leaves the old file whole. A file that cannot be read or
// validated is never replaced by defaults; only a missing file is created.
// The reader refuses files above kMaxFileBytes and bytes that are not UTF-8.
//
// dumpConfiguration shows each value as the settings catalogue allows
// (shownSettingValue): secrets as "********", password keywords inside
// customization texts masked.
//
// What it owns: the key table and the last loaded document. The log writer
// belongs to start-up.
//
// Failure: ReadConfig and SaveConfig return false after logging; they never
// throw. item/setItem of a key that was never defined throw NumberedError
// 10781 "Key does not exist in TreeHash (KB10781): " + the upper-cased key.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/HashTable.h"

namespace tessera {

class KELLoggerTXT;

class KELConfiguration {
 public:
  static constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;
  static constexpr long kUndefinedKeyError = 10781;
  static constexpr const char* kKeyEnvironmentVariable = "TESSERA_LIMS_CONFIG_KEY";
  // The key file holds one line of 44 base64 characters (32 random
  // bytes), with or without a line end (LF or CR LF).
  static constexpr std::uintmax_t kKeyFileMinBytes = 44;
  static constexpr std::uintmax_t kKeyFileMaxBytes = 46;

  KELConfiguration();
  ~KELConfiguration();
  KELConfiguration(const KELConfiguration&) = delete;
  KELConfiguration& operator=(const KELConfiguration&) = delete;

  // The file name, trimmed of surrounding blanks.
  void setPath(std::string_view path);
  const std::string& path() const { return m_path; }
  void setLogHandler(KELLoggerTXT* log) { m_log = log; }
  void setEncryptData(bool on) { m_encryptData = on; }
  bool EncryptData() const { return m_encryptData; }
  void setChangeWasMade(bool on) { m_changeWasMade = on; }
  bool ChangeWasMade() const { return m_changeWasMade; }

  // Adds the key (trimmed, upper-cased) with the default unless it exists.
  void DefineTree(std::string_view key, std::string_view defaultValue);
  // Upper-cases the key; throws NumberedError 10781 when it was never defined.
  std::string item(std::string_view key) const;
  // Upper-cases the key; stores the value and sets ChangeWasMade; throws
  // NumberedError 10781 (nothing stored) when it was never defined.
  void setItem(std::string_view key, std::string_view value);
  // Whether the file can hold the value exactly: UTF-8 text without control
  // characters other than tab, line feed and carriage return. SaveConfig
  // refuses to save while any value is not.
  static bool isStorableValue(std::string_view value);
  // Looks the key up exactly as passed (no upper-casing).
  bool ItemExists(std::string_view key) const;

  bool ReadConfig();
  // Why the last ReadConfig failed, in one line for people (an XML error
  // names its line and column: "Start-end tags mismatch at line 1, column
  // 30"); empty after a successful read.
  const std::string& readFailure() const { return m_readFailure; }
  bool SaveConfig();
  void dumpConfiguration();

  // Keys in enumeration order (the order of the file's elements).
  std::vector<std::string> keys() const { return m_table.keys(); }
  long count() const { return m_table.count(); }

  // The secret used for encryption now (see the header comment).
  std::string cipherKey() const;
  // The installation's key file: path + ".key".
  std::string keyFilePath() const;
  // True when the last ReadConfig found encrypted data it could not
  // decrypt (or a key file it must not use); SaveConfig refuses until a
  // later ReadConfig succeeds.
  bool lastReadUndecryptable() const { return m_undecryptable; }

 private:
  struct Document;

  enum class KeySource { Environment, KeyFile, BuiltIn };
  struct KeyLookup {
    std::string key;
    KeySource source = KeySource::BuiltIn;
    std::string error;  // the key file exists but cannot be read
  };
  KeyLookup lookupKey() const;
  // Where the key came from, for people: "the key file '<path>.key'" ...
  std::string keySourceText(const KeyLookup& k) const;
  // The key to seal with, creating the key file on the first encrypted
  // save; nullopt (logged) when the key file cannot be read or created,
  // or when the key file the settings were read with has gone.
  std::optional<std::string> keyForSaving();

  void log(const std::string& text, int level) const;
  void logBlock(const std::string& headline, const std::string& details) const;
  bool writeDefaultFile();
  // Builds the whole file text; false (with a log line) for a key or value
  // that cannot be written as XML.
  bool buildFileText(bool encrypt, std::string& out);
  bool writeFile(const std::string& content);
  bool loadDocument(Document& doc);
  bool validate(Document& doc);
  bool copyIntoTable(Document& doc);

  std::string m_path;
  std::string m_readFailure;
  KELLoggerTXT* m_log = nullptr;
  bool m_encryptData = false;
  bool m_changeWasMade = false;
  bool m_undecryptable = false;
  bool m_keyFileInUse = false;  // the settings were last read with the key file
  HashTable<std::string> m_table{4096};
  std::unique_ptr<Document> m_document;
  std::string m_builtInKey;
};

}  // namespace tessera
