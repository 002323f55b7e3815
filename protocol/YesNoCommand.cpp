/*
 * Splits the host's prompt packet into default answer and question, and returns the dialog's
 * result to the host.
 */
#include "protocol/YesNoCommand.h"

#include "protocol/PacketFields.h"
#include "protocol/ProtocolContext.h"
#include "ui/YesNoDialog.h"

namespace kota {

namespace {

constexpr int DefaultPosition = 2;
constexpr int QuestionPosition = 3;

}  // namespace

void YesNoCommand(ProtocolContext& term, std::string_view packet) {
  // A packet of the code byte alone gives an empty default.
  const std::string_view defaultAnswer = PacketTail(packet, DefaultPosition).substr(0, 1);
  const std::string_view question = PacketTail(packet, QuestionPosition);
  SendForHost(term, YesNoDialog(term, defaultAnswer, question));
}

}  // namespace kota
