#pragma once
// A small rule machinery for forms: a Rule holds one verdict (fixed when the
// rule is made), Rules makes rules from a field, and a Validator reports the
// first failing rule, in the order put, to its delegate. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What a rule reads from a form's text input.
class TextInputField {
public:
    virtual ~TextInputField() = default;
    // nullopt when the field holds no text at all.
    virtual std::optional<std::string> text() const = 0;
};

class Rule {
public:
    Rule() = default;
    Rule(std::string failureMessage, std::shared_ptr<TextInputField> textField, bool isValid)
        : failureMessage_(std::move(failureMessage)), textField_(std::move(textField)), isValid_(isValid) {}

    const std::string& failureMessage() const { return failureMessage_; }
    void setFailureMessage(std::string m) { failureMessage_ = std::move(m); }
    const std::shared_ptr<TextInputField>& textField() const { return textField_; }
    void setTextField(std::shared_ptr<TextInputField> f) { textField_ = std::move(f); }
    bool isValid() const { return isValid_; }
    void setIsValid(bool v) { isValid_ = v; }

private:
    std::string failureMessage_;
    std::shared_ptr<TextInputField> textField_;
    bool isValid_ = false;
};

// Each makes a new rule whose verdict is taken from the field's text now.
// Lengths count UTF-16 code units; a missing field or text has length 0.
class Rules {
public:
    static Rules& sharedInstance();

    using RulePtr = std::shared_ptr<Rule>;
    using Field = std::shared_ptr<TextInputField>;

    static RulePtr maxLength(std::int32_t maximum, std::string failure, Field field);
    static RulePtr minLength(std::int32_t minimum, std::string failure, Field field);
    // Minimum as location, maximum as length, as checkIfInRange.
    static RulePtr checkRange(std::size_t location, std::size_t length, std::string failure, Field field);
    // Both texts present and equal.
    static RulePtr checkEqualWithTextField(Field other, std::string failure, Field field);
    // Field and text present, length exactly the given one.
    static RulePtr checkLength(std::uint64_t length, std::string failure, Field field);
    static RulePtr checkIfNumeric(std::string failure, Field field);
    static RulePtr checkIfAlphaNumeric(std::string failure, Field field);
    static RulePtr checkIfAlphabetical(std::string failure, Field field);
    static RulePtr checkIsValidEmail(std::string failure, Field field);
    static RulePtr checkIsValidUsername(std::string failure, Field field);
    static RulePtr checkIsValidMobile(std::string failure, Field field);
    static RulePtr checkIfURL(std::string failure, Field field);
    static RulePtr checkIfShortandURL(std::string failure, Field field);

private:
    Rules() = default;
};

// All three messages are sent unconditionally.
class ValidatorDelegate {
public:
    virtual ~ValidatorDelegate() = default;
    virtual void preValidation() = 0;
    virtual void onFailure(const std::shared_ptr<Rule>& rule) = 0;
    virtual void onSuccess() = 0;
};

class Validator {
public:
    const std::vector<std::shared_ptr<Rule>>& nRules() const { return nRules_; }
    // Held strongly.
    const std::shared_ptr<ValidatorDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ValidatorDelegate> d) { delegate_ = std::move(d); }

    void putRule(std::shared_ptr<Rule> rule);
    // preValidation, then onFailure with the first failing rule or onSuccess.
    void validate();
    // The first rule, in the order put, that is not valid; nullptr when none.
    std::shared_ptr<Rule> validateAllRules() const;

private:
    std::vector<std::shared_ptr<Rule>> nRules_;
    std::shared_ptr<ValidatorDelegate> delegate_;
};

}  // namespace app
