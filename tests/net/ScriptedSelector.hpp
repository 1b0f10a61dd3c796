// SPDX-License-Identifier: MIT
// A proxy selector whose answers a test scripts, and which records every URL it is asked for.
#pragma once

#include <krprax/host/http_client.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace krprax::test {

class ScriptedSelector : public foundation::httpproxy::ProxySelector {
public:
    using Answer = std::vector<foundation::httpproxy::Proxy>;

    // One answer per call in turn; the last one repeats. Nothing scripted: direct.
    void script(std::vector<Answer> answers) { answers_ = std::move(answers); }

    // Every call refuses with this reason, as a proxy source refuses what it cannot hand on;
    // none: the calls answer again.
    void refuse(std::optional<std::string> reason) { refusal_ = std::move(reason); }

    std::vector<foundation::httpproxy::Proxy> selectProxies(const foundation::network::IRI& url) override
    {
        urls_.push_back(url.toAsciiString());
        if (refusal_) {
            throw std::runtime_error(*refusal_);
        }
        if (answers_.empty()) {
            return {};
        }
        const std::size_t index = std::min(urls_.size(), answers_.size()) - 1;
        return answers_[index];
    }

    const std::vector<std::u16string>& urls() const { return urls_; }

private:
    std::vector<Answer> answers_;
    std::vector<std::u16string> urls_;
    std::optional<std::string> refusal_;
};

inline std::u16string ascii16(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline foundation::httpproxy::Proxy loopbackProxy(unsigned short port)
{
    return {u"127.0.0.1", port};
}

}  // namespace krprax::test
