/*
 * Writes a reader's settings as a JSON site profile and reads such a profile back into a
 * ConfigurationRequest. ReadProfile loads a file of limited size and hands its text to
 * ParseProfile, which parses it, notes repeated keys and passes each member to a ProfileReader.
 * That reader looks the key up in kProfileKeys, checks the value and gathers problems instead of
 * stopping at the first, so the user sees them together. The caller's request is filled only when
 * no problem is left; after a failure it is empty.
 */
#include "tools/cli/site_profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "reader/display_text.h"
#include "support/file_path.h"
#include "support/printable_text.h"
#include "tools/cli/configuration_text.h"

namespace corvane::cli {

namespace {

// Selects the check a key's value gets. A Note must be a text but is otherwise ignored: it tells
// where a profile came from and never reaches the request.
enum class KeyKind { Version, Note, Parameter, SerialMode, BaudRate };

struct ProfileKey {
    std::string_view name;
    KeyKind kind;
    ReaderParameter parameter = ReaderParameter::RadioPower; // for KeyKind::Parameter
};

// The keys a profile may hold; a name not listed here is a problem, so a key added to
// ProfileObject must be added here too. The pairing of kParameterKeys indexes with parameters must
// match the order ProfileObject writes them in, or a value would be read back into another
// setting.
constexpr ProfileKey kProfileKeys[] = {
    {kProfileVersionKey, KeyKind::Version},
    {"firmwareVersion", KeyKind::Note},
    {"firmwareCrc", KeyKind::Note},
    {"rfModuleVersion", KeyKind::Note},
    {"port", KeyKind::Note},
    {kParameterKeys[0], KeyKind::Parameter, ReaderParameter::RadioPower},
    {kParameterKeys[1], KeyKind::Parameter, ReaderParameter::TimedInterval},
    {kParameterKeys[2], KeyKind::Parameter, ReaderParameter::BufferPeriod},
    {kParameterKeys[3], KeyKind::Parameter, ReaderParameter::PulseWidth},
    {kParameterKeys[4], KeyKind::Parameter, ReaderParameter::PulsePeriod},
    {kSerialModeKey, KeyKind::SerialMode},
    {kBaudRateKey, KeyKind::BaudRate},
};

// A text from the file as a JSON string in ASCII: quoted, with every
// control byte and everything beyond ASCII escaped, so a file cannot drive
// the terminal that shows the message.
std::string Quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
}

// A value from the file the same way.
std::string Shown(const Json& value)
{
    return value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
}

// Exact, case-sensitive match; null for a name not in the table.
const ProfileKey* FindKey(const std::string& name)
{
    const auto* found = std::find_if(
        std::begin(kProfileKeys), std::end(kProfileKeys), [&name](const ProfileKey& key) { return key.name == name; });
    return found == std::end(kProfileKeys) ? nullptr : found;
}

// The settings' keys, for the message of a profile that holds none.
std::string SettingKeysText()
{
    std::string text;
    for (const ProfileKey& key : kProfileKeys) {
        if (key.kind != KeyKind::Version && key.kind != KeyKind::Note) {
            text += (text.empty() ? "" : ", ") + std::string(key.name);
        }
    }
    return text;
}

enum class Number { Whole, TooLarge, NotWhole };

// Sets number only when it returns Whole. The unsigned test comes first because is_number_integer
// is true for unsigned values as well. 9223372036854775808 is one above INT64_MAX and gives
// TooLarge; 5.0 and 1e3 are parsed as floating point and give NotWhole, as does an integer too
// long for 64 bits.
Number AsWholeNumber(const Json& value, std::int64_t& number)
{
    if (value.is_number_unsigned()) {
        const auto unsignedNumber = value.get<std::uint64_t>();
        if (unsignedNumber > static_cast<std::uint64_t>(INT64_MAX)) {
            return Number::TooLarge;
        }
        number = static_cast<std::int64_t>(unsignedNumber);
        return Number::Whole;
    }
    if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
        return Number::Whole;
    }
    return Number::NotWhole;
}

// Where the text stops being JSON, as the library's parser says it.
class ParseErrorCatcher : public nlohmann::json_sax<Json> {
public:
    // Each event returns true and drops its value: this pass only has to carry the parser on to
    // the first error.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        text = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        if (const std::size_t at = text.find("] "); at != std::string::npos) {
            text.erase(0, at + 2);
        }
        return false;
    }

    std::string text;
};

// A second pass over text that Json::parse has already rejected, since its non-throwing form does
// not say why.
std::string ParseErrorText(const std::string& text)
{
    ParseErrorCatcher catcher;
    Json::sax_parse(text, &catcher);
    return catcher.text;
}

// The checks of one key's value; the request takes the settings that pass.
class ProfileReader {
public:
    explicit ProfileReader(ConfigurationRequest& request) : request(request) { }

    void Take(const std::string& name, const Json& value)
    {
        const ProfileKey* key = FindKey(name);
        if (key == nullptr) {
            problems.push_back("unknown key " + Quoted(name));
            return;
        }
        switch (key->kind) {
        case KeyKind::Version:
            TakeVersion(value);
            break;
        case KeyKind::Note:
            if (!value.is_string()) {
                // The name can be shown unquoted, as it equals one in the table; the value comes
                // from the file and goes through Shown.
                problems.push_back(name + " must be a text, not " + Shown(value));
            }
            break;
        case KeyKind::Parameter:
            TakeParameter(name, key->parameter, value);
            break;
        case KeyKind::SerialMode:
            TakeSerialMode(value);
            break;
        case KeyKind::BaudRate:
            TakeBaudRate(value);
            break;
        }
    }

    // The problems of the profile as a whole, once every key is taken.
    void Finish()
    {
        if (!versionProblem.empty()) {
            problems = {versionProblem}; // a later format's keys would only be named as unknown
            return;
        }
        if (!hasVersion) {
            problems.push_back("no " + std::string(kProfileVersionKey) + ": a site profile holds \""
                + std::string(kProfileVersionKey) + "\":" + std::to_string(kProfileVersion)
                + ", as config get --json writes it");
        }
        // Reported only when nothing else is wrong: a request may also be empty because its one
        // setting was refused, and that problem is already listed.
        if (problems.empty() && request.IsEmpty()) {
            problems.push_back("no setting to write: a site profile holds one or more of " + SettingKeysText());
        }
    }

    std::vector<std::string> problems;

private:
    void TakeVersion(const Json& value)
    {
        // Set even for a version that is refused, so that it is not also reported as absent.
        hasVersion = true;
        std::int64_t version = 0;
        if (AsWholeNumber(value, version) != Number::Whole || version != kProfileVersion) {
            // Kept apart from problems so that Finish can let it replace them all, wherever the
            // version key stands among the others.
            versionProblem = std::string(kProfileVersionKey) + " " + Shown(value)
                + " is not one this corvane reads (it reads " + std::to_string(kProfileVersion) + ")";
        }
    }

    void TakeParameter(const std::string& name, ReaderParameter parameter, const Json& value)
    {
        std::int64_t number = 0;
        switch (AsWholeNumber(value, number)) {
        case Number::NotWhole:
            problems.push_back(name + " must be a whole number, not " + Shown(value));
            return;
        case Number::TooLarge:
            // The number does not fit std::int64_t, so the range message is given its text
            // instead.
            problems.push_back(RangeProblem(parameter, Shown(value)));
            return;
        case Number::Whole:
            if (std::string problem = RangeProblem(parameter, number); !problem.empty()) {
                problems.push_back(std::move(problem));
                return;
            }
            // Reached only once RangeProblem has nothing to say, so a refused value leaves the
            // setting unset.
            request[parameter] = number;
            return;
        }
    }

    void TakeSerialMode(const Json& value)
    {
        // A value that is not a text ends in the same message as an unknown mode.
        std::string mode = value.is_string() ? value.get<std::string>() : "";
        // Case does not matter: "hid" is taken as HID. The unsigned char parameter keeps bytes
        // above 127 from reaching toupper as negative numbers, which it does not allow.
        std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::toupper(c); });
        if (mode != "ASCII" && mode != "HID") {
            problems.push_back(std::string(kSerialModeKey) + " must be \"ASCII\" or \"HID\", not " + Shown(value));
            return;
        }
        request.serialMode = mode == "HID" ? 2 : 1;
    }

    void TakeBaudRate(const Json& value)
    {
        std::int64_t baudRate = 0;
        switch (AsWholeNumber(value, baudRate)) {
        case Number::NotWhole:
            problems.push_back(std::string(kBaudRateKey) + " must be a whole number, not " + Shown(value));
            return;
        case Number::TooLarge:
            problems.push_back(BaudRateProblem(Shown(value)));
            return;
        case Number::Whole:
            if (std::string problem = BaudRateProblem(baudRate); !problem.empty()) {
                problems.push_back(std::move(problem));
                return;
            }
            // Narrowed to 32 bits only after BaudRateProblem has accepted the full number.
            request.baudRate = static_cast<std::uint32_t>(baudRate);
            return;
        }
    }

    ConfigurationRequest& request;
    bool hasVersion = false;
    std::string versionProblem;
};

std::string Joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& problem : problems) {
        text += (text.empty() ? "" : "; ") + problem;
    }
    return text;
}

// For a value that is not an object; true, false and null are all "a value".
const char* KindName(const Json& value)
{
    return value.is_array() ? "a list" : value.is_string() ? "a text" : value.is_number() ? "a number" : "a value";
}

} // namespace

Json ProfileObject(const CurrentConfigurationMessage& m, std::uint32_t baudRate)
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    ProfileSource source;
    m.GetFirmwareVersion(major, minor);
    // Turned into text at once, because major and minor are reused for the RF module below.
    source.firmwareVersion = VersionText(major, minor);
    source.firmwareCrc = CrcText(m.GetFirmwareCrc());
    m.GetRfModuleVersion(major, minor);
    source.rfModuleVersion = VersionText(major, minor);
    ReaderConfiguration settings = m.GetConfiguration();
    // The caller's rate takes the place of whatever rate the message's configuration holds.
    settings.baudRate = baudRate;
    return ProfileObject(source, settings);
}

Json ProfileObject(const ProfileSource& source, const ReaderConfiguration& settings)
{
    Json object;
    object[std::string(kProfileVersionKey)] = kProfileVersion;
    const std::pair<const char*, const std::string*> notes[] = {
        {"firmwareVersion", &source.firmwareVersion},
        {"firmwareCrc", &source.firmwareCrc},
        {"rfModuleVersion", &source.rfModuleVersion},
    };
    for (const auto& [key, text] : notes) {
        // A note the source does not have is left out of the object.
        if (!text->empty()) {
            object[key] = *text;
        }
    }
    object[std::string(kParameterKeys[0])] = settings.radioPower;
    object[std::string(kParameterKeys[1])] = settings.timedInterval;
    object[std::string(kParameterKeys[2])] = settings.bufferPeriod;
    object[std::string(kParameterKeys[3])] = settings.pulseWidth;
    object[std::string(kParameterKeys[4])] = settings.pulsePeriod;
    object[std::string(kSerialModeKey)] = ModeName(settings.serialMode);
    object[std::string(kBaudRateKey)] = settings.baudRate;
    return object;
}

std::string ProfileJson(const CurrentConfigurationMessage& message, std::uint32_t baudRate)
{
    return JsonLine(ProfileObject(message, baudRate));
}

bool ParseProfile(const std::string& text, ConfigurationRequest& request, std::string& message)
{
    request = {};
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    // Repeats must be caught while parsing, since the finished object holds one value per name.
    // Depth 1 is the outermost object's keys, so names inside nested values are not compared. For
    // {"port":"a","port":"b"} the second insert fails and "port" is noted; a third would note it
    // again.
    const Json::parser_callback_t noteRepeats = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key
            && !seen.insert(parsed.get<std::string>()).second) {
            repeated.push_back(parsed.get<std::string>());
        }
        // Keeps each element, so that a discarded result can only mean a syntax error.
        return true;
    };
    const Json profile = Json::parse(text, noteRepeats, false);
    if (profile.is_discarded()) {
        message = "not JSON: " + EscapeControlBytes(ParseErrorText(text));
        return false;
    }
    if (!profile.is_object()) {
        message = std::string("not a site profile: it holds ") + KindName(profile)
            + ", not the one object config get --json writes for a reader";
        return false;
    }
    // Settings gather here first, so a profile with one bad key does not hand its good ones to the
    // caller.
    ConfigurationRequest taken;
    ProfileReader reader(taken);
    for (const std::string& name : repeated) {
        reader.problems.push_back("key " + Quoted(name) + " given more than once");
    }
    for (const auto& [name, value] : profile.items()) {
        reader.Take(name, value);
    }
    // Must follow the last Take: it judges whether a version and a setting were seen at all.
    reader.Finish();
    if (!reader.problems.empty()) {
        message = Joined(reader.problems);
        return false;
    }
    request = taken;
    return true;
}

bool ReadProfile(const std::string& path, ConfigurationRequest& request, std::string& message)
{
    request = {};
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Cleared so that an old error is not reported if the open fails without setting errno; ENOENT
    // then stands in. The same is done before the read, with EIO.
    errno = 0;
    const std::unique_ptr<std::FILE, Closer> file(OpenFile(PathFromUtf8(path), "rb"));
    if (!file) {
        message = "cannot open the profile " + path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    // One byte over the limit is enough to tell a file of exactly kMostProfileBytes, which is
    // accepted, from a larger one, without reading the rest.
    std::string text(kMostProfileBytes + 1, '\0');
    errno = 0;
    // Cut to what was read. A short count is normal at the end of the file, so ferror, not the
    // count, tells a failure.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    if (std::ferror(file.get()) != 0) {
        message = "cannot read the profile " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (text.size() > kMostProfileBytes) {
        message = path + ": not a site profile: larger than " + std::to_string(kMostProfileBytes / 1024) + " KiB";
        return false;
    }
    if (!ParseProfile(text, request, message)) {
        message = path + ": " + message;
        return false;
    }
    return true;
}

} // namespace corvane::cli
