#include "Sessions/Records/LocalDateText.h"

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include "Utilities/Format.h"

// The library's name and the suffix its functions carry (libicui18n.so.72, udat_open_72) come
// from the ICU found at build time: both change with each ICU release.
#ifndef PYLONIX_ICU_I18N_LIBRARY
#error "PYLONIX_ICU_I18N_LIBRARY names the ICU i18n library to load (set by CMakeLists.txt)"
#endif
#ifndef PYLONIX_ICU_SYMBOL_SUFFIX
#error "PYLONIX_ICU_SYMBOL_SUFFIX is the suffix of ICU's function names (set by CMakeLists.txt)"
#endif

namespace pylonix::LocalDateText {

namespace {

// The four ICU functions a title needs, looked up in a library opened at run time. The
// i18n library brings the common one (u_strToUTF8) in with it.
class IcuDateFunctions {
public:
    explicit IcuDateFunctions(const char* library) : handle_(dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) return;
        open_ = find<decltype(&udat_open)>("udat_open");
        format_ = find<decltype(&udat_format)>("udat_format");
        close_ = find<decltype(&udat_close)>("udat_close");
        toUtf8_ = find<decltype(&u_strToUTF8)>("u_strToUTF8");
    }
    ~IcuDateFunctions() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    IcuDateFunctions(const IcuDateFunctions&) = delete;
    IcuDateFunctions& operator=(const IcuDateFunctions&) = delete;

    // The date written by ICU, or absent when it is missing or fails.
    std::optional<std::string> mediumDateShortTime(const char* locale, std::u16string_view zone,
                                                   double millisecondsSinceEpoch) const {
        if (!open_ || !format_ || !close_ || !toUtf8_) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* formatter = open_(UDAT_SHORT, UDAT_MEDIUM, locale, zone.data(),
                                       static_cast<int32_t>(zone.size()), nullptr, 0, &status);
        if (U_FAILURE(status)) return std::nullopt;
        std::array<UChar, 128> text{};
        const int32_t length =
            format_(formatter, millisecondsSinceEpoch, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
        close_(formatter);
        std::array<char, 512> utf8{};
        int32_t written = 0;
        if (U_SUCCESS(status))
            toUtf8_(utf8.data(), static_cast<int32_t>(utf8.size()), &written, text.data(), length, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return std::string(utf8.data(), static_cast<std::size_t>(written));
    }

private:
    // An ICU built without versioned names exports the plain ones.
    template <class Function>
    Function find(std::string_view name) const {
        void* symbol = dlsym(handle_, (std::string(name) + PYLONIX_ICU_SYMBOL_SUFFIX).c_str());
        if (symbol == nullptr) symbol = dlsym(handle_, std::string(name).c_str());
        return reinterpret_cast<Function>(symbol);
    }

    void* handle_;
    decltype(&udat_open) open_ = nullptr;
    decltype(&udat_format) format_ = nullptr;
    decltype(&udat_close) close_ = nullptr;
    decltype(&u_strToUTF8) toUtf8_ = nullptr;
};

// The locale the user chose for dates: LC_ALL, else LC_TIME, else LANG,
// without its encoding and modifier; empty for the C and POSIX locales.
std::string timeLocale() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            name = value;
            break;
        }
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return name;
}

// `icu` hands out the functions; it is called only for a locale other than C.
template <class Icu>
std::string format(Date date, Icu&& icu) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    if (const std::string locale = timeLocale(); !locale.empty()) {
        // The offset of that moment: the zone's rules as the C library reads TZ.
        const long offset = local.tm_gmtoff;
        const std::string zone = pylonix::format("GMT%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 3600,
                                                 std::labs(offset) % 3600 / 60);
        const std::u16string zoneID(zone.begin(), zone.end());
        if (auto text = icu().mediumDateShortTime(locale.c_str(), zoneID, static_cast<double>(seconds) * 1000.0))
            return *text;
    }
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    return pylonix::format("%s %d, %d at %d:%02d %s", months[local.tm_mon], local.tm_mday, local.tm_year + 1900,
                           hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

}  // namespace

std::string mediumDateShortTime(Date date) {
    return format(date, []() -> const IcuDateFunctions& {
        // Loaded once, when first needed, and kept (never closed) for the rest of the run.
        static const IcuDateFunctions* const shared = new IcuDateFunctions(PYLONIX_ICU_I18N_LIBRARY);
        return *shared;
    });
}

std::string mediumDateShortTime(Date date, const char* icuLibrary) {
    const IcuDateFunctions icu(icuLibrary);
    return format(date, [&]() -> const IcuDateFunctions& { return icu; });
}

std::string clockTime(Date date) {
    const std::time_t time =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count());
    std::tm local{};
    localtime_r(&time, &local);
    return pylonix::format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace pylonix::LocalDateText
