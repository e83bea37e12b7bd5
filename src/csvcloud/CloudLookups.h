#pragma once
// The three read-only lookups that let an operator pick the plant (an
// "operation" of the account's tenant) by name instead of typing its
// digital-twin reference, the rules that read tenant, operation type and
// operation list from their answers, and the plant selection.
//
// Every lookup is a GET through the request wrapper with the headers
// Authorization ("Bearer " + token) and Accept ("application/json"), in
// this order; IsSuccessful is status 200. Tenant and type ids that go into
// a request path are percent-encoded as one path segment each.
//
// LoadOperations is the whole "load tenant" step of the advanced
// configuration window: login, users, tenant parse, types, type parse,
// operations, list parse. It stops with a box at the first step that fails
// and leaves the plant list empty; on success the box "Load Completed!".
// Boxes go through the message-box service (logged in service mode).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpRequestCSV.h"

namespace tessera {

class EngineContext;
struct CsvSettings;

// Shared layout of the three requests.
class CloudLookupRequest {
 public:
  std::string Url;  // the API base
  std::string AccessToken;
  std::optional<CWinHttpResponseCSV> response;
  bool IsSuccessful = false;
  std::vector<CFFErrorCSV> FFErrors;
  std::size_t FFErrorsOmitted = 0;  // items of the answer beyond FFErrors' cap

 protected:
  void get(const EngineContext& ctx, const std::string& fullUrl);
};

class CRequestUsersCSV : public CloudLookupRequest {
 public:
  void GetUsersCSV(const EngineContext& ctx);
};

class CRequestLocTypesCSV : public CloudLookupRequest {
 public:
  void GetLocationTypes(const EngineContext& ctx);
};

class CRequestGetDescByRefByTypeCSV : public CloudLookupRequest {
 public:
  std::string TenantID;
  std::string TypeID;
  std::vector<std::string> Locations;  // the references of the last list read
  void GetOperations(const EngineContext& ctx);
};

// What the window keeps between the steps: the window (or a command)
// owns it and passes it to LoadOperations and SelectPlant.
struct CloudLookupState {
  std::string tenantId;
  std::string operationTypeId;
  std::string tenantTypeId;
  std::vector<std::string> references;  // parallel to names
  std::vector<std::string> names;
};

// Steps: the answer text on status 200, else the error marker ("Error in
// GetUsers", "Error in GetOpTypeIDs", "Error in GetOpList") after the box
// "<step> response returned error " + status (no second box when no answer
// came: the request wrapper has shown why).
std::string GetUsers(const EngineContext& ctx, const std::string& accessToken);
std::string GetOpTypeIDs(const EngineContext& ctx, const std::string& accessToken);
std::string GetOpList(const EngineContext& ctx, const std::string& accessToken,
                      const std::string& tenantId, const std::string& typeId);

// Parses. A field is a piece split at ":": its name is the first part, its
// value the second, both trimmed and without double quotes, braces and
// brackets at their ends (the last field of an object would otherwise end
// in "}]}"); "timeStamp" and "twinData" keep the whole rest after the name.
struct CloudField {
  std::string name;
  std::string value;
};
CloudField ReadCloudField(const std::string& piece);
// The first "id" after the "tenants" list that follows the user name (from
// the start when the name is not found); "" when there is none.
std::string ParseTenantId(const std::string& usersText, const std::string& userName);
struct CloudTypeIds {
  std::string operationTypeId;
  std::string tenantTypeId;
};
CloudTypeIds ParseTypeIds(const std::string& typesText);
struct CloudOperationList {
  std::vector<std::string> references;
  std::vector<std::string> names;
};
CloudOperationList ParseOperationList(const std::string& operationsText);

// The whole load; true when the list was loaded (it may be empty).
bool LoadOperations(const EngineContext& ctx, CloudLookupState& state);
// The reference of the chosen name ("" when not in the list); it becomes
// the plant identifier of the CSV settings cache `csv`, and the name the
// plant name.
std::string SelectPlant(const CloudLookupState& state, CsvSettings& csv, const std::string& name);

}  // namespace tessera
