/*
 * Makes each Rule by reading the field's text once and fixing the verdict at that moment, so later
 * edits to the field do not change it. The character checks go through fromCheck to the string
 * checks, which receive the text or nullopt. The length rules count UTF-16 units. Validator keeps
 * rules in the order they were put and reports to its delegate the first one that is not valid.
 */
#include "core/Validator.h"

#include "core/NSStringValidatorRules.h"
#include "platform/foundation/Text.h"

namespace app {

namespace {

// A missing field and a field with no text both give nullopt.
std::optional<std::string> textOf(const Rules::Field& field) { return field ? field->text() : std::nullopt; }

std::int64_t lengthOf(const std::optional<std::string>& text) {
    // Missing text counts as length 0, so maxLength passes and minLength(1) fails for such a
    // field.
    return text ? std::int64_t(platform::text::utf16Length(*text)) : 0;
}

OptionalText view(const std::optional<std::string>& text) { return text ? OptionalText(*text) : std::nullopt; }

Rules::RulePtr make(std::string failure, Rules::Field field, bool valid) {
    return std::make_shared<Rule>(std::move(failure), std::move(field), valid);
}

// A rule from one of the string checks over the field's text.
template <typename Check>
Rules::RulePtr fromCheck(Check check, std::string failure, Rules::Field field) {
    // The text is read before the field is moved into the rule.
    const std::optional<std::string> text = textOf(field);
    return make(std::move(failure), std::move(field), check(view(text)));
}

}  // namespace

Rules& Rules::sharedInstance() {
    static Rules instance;
    return instance;
}

Rules::RulePtr Rules::maxLength(std::int32_t maximum, std::string failure, Field field) {
    // The comparison is done in 64 bits, so a negative maximum fails every field, even one with no
    // text.
    const bool valid = lengthOf(textOf(field)) <= maximum;
    return make(std::move(failure), std::move(field), valid);
}

Rules::RulePtr Rules::minLength(std::int32_t minimum, std::string failure, Field field) {
    const bool valid = lengthOf(textOf(field)) >= minimum;
    return make(std::move(failure), std::move(field), valid);
}

Rules::RulePtr Rules::checkRange(std::size_t location, std::size_t length, std::string failure, Field field) {
    // The lambda captures by reference, which holds because fromCheck calls it before returning.
    return fromCheck([&](OptionalText t) { return checkIfInRange(t, location, length); }, std::move(failure),
                     std::move(field));
}

Rules::RulePtr Rules::checkEqualWithTextField(Field other, std::string failure, Field field) {
    const std::optional<std::string> a = textOf(field);
    const std::optional<std::string> b = textOf(other);
    // Two fields that both lack text are not equal.
    return make(std::move(failure), std::move(field), a && b && *a == *b);
}

Rules::RulePtr Rules::checkLength(std::uint64_t length, std::string failure, Field field) {
    const std::optional<std::string> text = textOf(field);
    // Unlike the length comparisons above, a missing text fails here even when the wanted length
    // is 0.
    const bool valid = text && platform::text::utf16Length(*text) == length;
    return make(std::move(failure), std::move(field), valid);
}

Rules::RulePtr Rules::checkIfNumeric(std::string failure, Field field) {
    return fromCheck(checkNumeric, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIfAlphaNumeric(std::string failure, Field field) {
    return fromCheck(app::checkIfAlphaNumeric, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIfAlphabetical(std::string failure, Field field) {
    return fromCheck(app::checkIfAlphabetical, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIsValidEmail(std::string failure, Field field) {
    return fromCheck(checkIfEmailId, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIsValidUsername(std::string failure, Field field) {
    return fromCheck(checkIfUsername, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIsValidMobile(std::string failure, Field field) {
    return fromCheck(checkIfMobile, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIfURL(std::string failure, Field field) {
    return fromCheck(app::checkIfURL, std::move(failure), std::move(field));
}

Rules::RulePtr Rules::checkIfShortandURL(std::string failure, Field field) {
    return fromCheck(checkIfShorthandURL, std::move(failure), std::move(field));
}

void Validator::putRule(std::shared_ptr<Rule> rule) {
    // Null rules are skipped, so validateAllRules can dereference every entry.
    if (rule) nRules_.push_back(std::move(rule));
}

void Validator::validate() {
    // Held for the whole call: the delegate may replace itself from a message.
    const std::shared_ptr<ValidatorDelegate> delegate = delegate_;
    // Without a delegate, no rule is looked at and nothing is reported.
    if (!delegate) return;
    delegate->preValidation();
    if (std::shared_ptr<Rule> failed = validateAllRules())
        delegate->onFailure(failed);
    else
        delegate->onSuccess();
}

std::shared_ptr<Rule> Validator::validateAllRules() const {
    // Stops at the first rule that is not valid, so onFailure only ever sees one rule.
    for (const auto& rule : nRules_)
        if (!rule->isValid()) return rule;
    return nullptr;
}

}  // namespace app
