// SPDX-License-Identifier: MIT
// Host text conversions between UTF-8, UTF-16 and wide strings, and the global locale.
// The library relies on it to convert the host's UTF-16 texts for its documents and logs,
// and for the locale it reports.
#pragma once

#include <string>

namespace fl::i18n {

std::string to_string(const std::u16string& text);
std::u16string to_ustring(const std::string& text);
std::u16string to_ustring(const std::wstring& text);
std::wstring to_wstring(const std::u16string& text);

class KrLocale {
public:
    static const KrLocale& global();
    // Locale name as a language tag ("en-US"); the category argument is accepted for
    // compatibility, every category answers the same name.
    std::string getLocaleName(int category) const;

    explicit KrLocale(std::string name);

private:
    std::string name_;
};

}  // namespace fl::i18n
