#pragma once
// The data source's information record (KvtInfo/Info after the stream header): its version and the salted
// verifier of its password (the text CVrPassword::MakeVerifier makes; empty without password).
#include <string>

#include "platform/element/element.h"
#include "platform/element/record_types.h"

class CElemDataSourceInfo : public CElement {
public:
    static constexpr int32_t kVersion = 5000;
    static constexpr size_t kMaxVerifier = 1024;

    int32_t GetType() const override { return VrElemType::kDataSourceInfo; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return 8 + m_verifier.size(); }
    bool SetData(const uint8_t* bytes, size_t length) override;

    int32_t GetVersion() const { return m_nVersion; }
    void SetVersion(int32_t v) { m_nVersion = v; }
    const std::string& GetPasswordVerifier() const { return m_verifier; }
    // False (unchanged) for a text longer than kMaxVerifier.
    bool SetPasswordVerifier(const std::string& verifier);

private:
    int32_t m_nVersion = kVersion;
    std::string m_verifier;
};
