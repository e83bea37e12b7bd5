/*
 * Runs three authenticated GET lookups against the API base and reads tenant, type ids and
 * operation list out of the JSON answers by text splitting rather than a JSON parser.
 * LoadOperations chains login, users, ParseTenantId, types, ParseTypeIds, operations and
 * ParseOperationList, with each step's result feeding the next request. It fills a
 * CloudLookupState that SelectPlant later reads by index. The step helpers signal failure by
 * returning a text that begins with "Error", which LoadOperations tests by prefix.
 */
#include "csvcloud/CloudLookups.h"

#include "app/EngineContext.h"
#include "common/Text.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CloudLogin.h"

namespace tessera {

namespace {

// The marker includes the first object's opening brace and no whitespace, so the list text starts
// inside that object and an answer spaced differently is not found.
const std::string kItemsMarker = "items\":[{";

std::string unquoted(std::string_view s) {
  // Every double quote is removed, not only those at the ends.
  return text::trim(text::replaceAll(std::string(s), "\"", ""));
}

// The braces and brackets of the JSON around a field are not part of it:
// the last field of an object would otherwise carry "}]}".
std::string withoutBrackets(std::string s) {
  auto isBracket = [](char c) { return c == '{' || c == '}' || c == '[' || c == ']'; };
  while (!s.empty() && isBracket(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && isBracket(s[i])) ++i;
  return text::trim(s.substr(i));
}

// The text after the items marker up to `terminator` (or the end); nothing
// when the marker is missing.
std::optional<std::string> itemsList(const std::string& text, std::string_view terminator) {
  // Only the first occurrence of the marker counts.
  size_t m = text.find(kItemsMarker);
  if (m == std::string::npos) return std::nullopt;
  size_t from = m + kItemsMarker.size();
  // The terminator is searched only after the marker; a missing terminator keeps everything to the
  // end of the text.
  size_t end = text.find(terminator, from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string stepText(const EngineContext& ctx, CloudLookupRequest& request, const char* step,
                     const char* marker) {
  // When no response came, no box is shown here and only the marker is returned.
  if (request.IsSuccessful) return request.response->ResponseText;
  if (request.response)
    ctx.msgBox(
        std::string(step) + " response returned error " + std::to_string(request.response->Status),
        kMbOk);
  return marker;
}

}  // namespace

void CloudLookupRequest::get(const EngineContext& ctx, const std::string& fullUrl) {
  // All results are reset first, so a reused object never keeps the outcome of an earlier call.
  response.reset();
  IsSuccessful = false;
  FFErrors.clear();
  FFErrorsOmitted = 0;
  CWinHttpRequestCSV request;
  request.Url = fullUrl;
  request.Verb = "GET";
  request.SetRequestHeader("Authorization", "Bearer " + AccessToken);
  request.SetRequestHeader("Accept", "application/json");
  response = request.GetResponse(ctx);
  if (!response) return;
  IsSuccessful = response->Status == 200;
  // Only on a non-200 status are the answer's error items parsed; FFErrorsOmitted receives the
  // count beyond the list's cap.
  if (!IsSuccessful) FFErrors = CFFErrorCSV::ParseText(response->ResponseText, &FFErrorsOmitted);
}

void CRequestUsersCSV::GetUsersCSV(const EngineContext& ctx) {
  get(ctx, Url + "/enterprise/core/v1/user" + "?expand=tenant");
}

void CRequestLocTypesCSV::GetLocationTypes(const EngineContext& ctx) {
  get(ctx, Url + "/enterprise/twin/v1/DigitalTwinType");
}

void CRequestGetDescByRefByTypeCSV::GetOperations(const EngineContext& ctx) {
  get(ctx, Url + "/enterprise/twin/v1/digitaltwin/ref/" + percentEncodePathSegment(TenantID) +
               "/type/" + percentEncodePathSegment(TypeID) + "/Descendants");
  // Locations is cleared before the check, so a failed call leaves it empty.
  Locations.clear();
  if (IsSuccessful) Locations = ParseOperationList(response->ResponseText).references;
}

std::string GetUsers(const EngineContext& ctx, const std::string& accessToken) {
  CRequestUsersCSV r;
  // Without an API base the request URL holds only the path.
  r.Url = CloudApiBase(ctx.csv.uploadUrl, "api").value_or("");
  r.AccessToken = accessToken;
  r.GetUsersCSV(ctx);
  return stepText(ctx, r, "GetUsers", "Error in GetUsers");
}

std::string GetOpTypeIDs(const EngineContext& ctx, const std::string& accessToken) {
  CRequestLocTypesCSV r;
  r.Url = CloudApiBase(ctx.csv.uploadUrl, "api").value_or("");
  r.AccessToken = accessToken;
  r.GetLocationTypes(ctx);
  return stepText(ctx, r, "GetOpTypeIDs", "Error in GetOpTypeIDs");
}

std::string GetOpList(const EngineContext& ctx, const std::string& accessToken,
                      const std::string& tenantId, const std::string& typeId) {
  CRequestGetDescByRefByTypeCSV r;
  r.Url = CloudApiBase(ctx.csv.uploadUrl, "api").value_or("");
  r.AccessToken = accessToken;
  r.TenantID = tenantId;
  r.TypeID = typeId;
  r.GetOperations(ctx);
  return stepText(ctx, r, "GetOpList", "Error in GetOpList");
}

CloudField ReadCloudField(const std::string& piece) {
  CloudField f;
  size_t colon = piece.find(':');
  f.name = withoutBrackets(unquoted(piece.substr(0, colon)));
  if (colon == std::string::npos) return f;
  std::string rest = piece.substr(colon + 1);
  // These two keep every colon of the rest: for `"timeStamp":"10:15:00"` the value is "10:15:00".
  // Any other value is cut at its next colon, so `"id":"a:b"` gives "a".
  if (f.name == "timeStamp" || f.name == "twinData") {
    f.value = withoutBrackets(unquoted(rest));
  } else {
    f.value = withoutBrackets(unquoted(rest.substr(0, rest.find(':'))));
  }
  return f;
}

std::string ParseTenantId(const std::string& usersText, const std::string& userName) {
  // The user name is matched as a plain substring anywhere in the text. The tenants list searched
  // is the first one after that point.
  size_t from = userName.empty() ? std::string::npos : usersText.find(userName);
  if (from == std::string::npos) from = 0;
  static const std::string kTenants = "tenants\":[{";
  size_t m = usersText.find(kTenants, from);
  if (m == std::string::npos) return {};
  // Pieces are split at every comma, nested objects included. The first piece named "id" wins:
  // `"id":"t1","name":"X"}]` gives "t1".
  for (const std::string& piece : text::split(usersText.substr(m + kTenants.size()), ',')) {
    CloudField f = ReadCloudField(piece);
    if (f.name == "id") return text::trim(f.value);
  }
  return {};
}

CloudTypeIds ParseTypeIds(const std::string& typesText) {
  CloudTypeIds ids;
  auto list = itemsList(typesText, "}]},");
  if (!list) return ids;
  std::string remembered;
  for (const std::string& object : text::split(*list, "},{")) {
    for (const std::string& piece : text::split(object, ',')) {
      CloudField f = ReadCloudField(piece);
      if (f.name == "id") {
        // An id is remembered until the next one, so a description takes the most recent id before
        // it. A later OPERATION or TENANT match overwrites an earlier one. For
        // `{"id":"7","description":"Operation"}` the upper-cased text matches and operationTypeId
        // becomes "7".
        remembered = f.value;
      } else if (f.name == "description") {
        std::string d = text::upper(text::trim(f.value));
        if (d == "OPERATION") ids.operationTypeId = remembered;
        if (d == "TENANT") ids.tenantTypeId = remembered;
      }
    }
  }
  return ids;
}

CloudOperationList ParseOperationList(const std::string& operationsText) {
  CloudOperationList list;
  auto items = itemsList(operationsText, "}],");
  if (!items) return list;
  for (const std::string& object : text::split(*items, "},{")) {
    std::optional<std::string> reference, name;
    for (const std::string& piece : text::split(object, ',')) {
      CloudField f = ReadCloudField(piece);
      // Only the first twinReferenceId and the first name of an object are kept.
      if (f.name == "twinReferenceId" && !reference) reference = f.value;
      if (f.name == "name" && !name) name = f.value;
    }
    // A missing field adds "", so the two lists stay the same length and stay parallel by index.
    list.references.push_back(reference.value_or(""));
    list.names.push_back(name.value_or(""));
  }
  return list;
}

bool LoadOperations(const EngineContext& ctx, CloudLookupState& state) {
  // State is reset first, so any failed step leaves the plant list empty.
  state = CloudLookupState{};
  std::string token;
  CloudLogin(ctx, token, false);

  std::string users = GetUsers(ctx, token);
  if (users.starts_with("Error")) {
    // After an error status, the operator sees the box from stepText and then this one.
    ctx.msgBox("Error occured in GetUsers. Unable to load Operations!", kMbOk);
    return false;
  }
  state.tenantId = ParseTenantId(users, ctx.csv.uploadUser);
  if (state.tenantId.empty()) {
    ctx.msgBox("No tenant found for user " + ctx.csv.uploadUser + ". Unable to load Operations!",
               kMbOk);
    return false;
  }

  std::string types = GetOpTypeIDs(ctx, token);
  if (types.starts_with("Error")) {
    ctx.msgBox("Error occured in GetOpTypeIDs. Unable to load Operations!", kMbOk);
    return false;
  }
  CloudTypeIds ids = ParseTypeIds(types);
  state.operationTypeId = ids.operationTypeId;
  state.tenantTypeId = ids.tenantTypeId;
  // Only the operation type is required; an empty tenantTypeId does not stop the load.
  if (state.operationTypeId.empty()) {
    ctx.msgBox("No digital twin type OPERATION found. Unable to load Operations!", kMbOk);
    return false;
  }

  std::string ops = GetOpList(ctx, token, state.tenantId, state.operationTypeId);
  if (ops.starts_with("Error")) {
    ctx.msgBox("Error occured in GetOpList. Unable to load Operations!", kMbOk);
    return false;
  }
  // An answer without the items marker gives empty lists, which still counts as a completed load.
  CloudOperationList list = ParseOperationList(ops);
  state.references = std::move(list.references);
  state.names = std::move(list.names);
  ctx.msgBox("Load Completed!", kMbOk);
  return true;
}

std::string SelectPlant(const CloudLookupState& state, CsvSettings& csv, const std::string& name) {
  std::string reference;
  // The loop is bounded by the shorter list; the first exact name match is taken.
  for (size_t i = 0; i < state.names.size() && i < state.references.size(); ++i) {
    if (state.names[i] == name) {
      reference = state.references[i];
      break;
    }
  }
  csv.plantId = reference;
  // An unknown name clears both plantId and plantName.
  csv.plantName = reference.empty() ? std::string{} : name;
  return reference;
}

}  // namespace tessera
