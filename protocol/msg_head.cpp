/*
 * Moves request and reply heads between structure and wire form through paired descriptor tables,
 * and writes and reads the decimal data size they carry.
 */
#include "protocol/msg_head.h"

#include <cstdio>

#include "protocol/comfmt.h"

namespace tevo::protocol {

void PackRequestHead(const RequestHead& head, unsigned char* wire) {
  Convert(wire, &head, comfmt_MsgHeadOut);
}

RequestHead UnpackRequestHead(const unsigned char* wire) {
  RequestHead head{};
  Convert(&head, wire, comfmt_MsgHeadIn);
  return head;
}

void PackReplyHead(const ReplyHead& head, unsigned char* wire) {
  Convert(wire, &head, comfmt_RpyHeadOut);
}

ReplyHead UnpackReplyHead(const unsigned char* wire) {
  ReplyHead head{};
  Convert(&head, wire, comfmt_RpyHeadIn);
  return head;
}

bool SetDataSize(char (&field)[10], int n) {
  if (n < 0 || n > 999999999) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%09d", n);
  // Ten bytes take the nine digits and the terminator: 1234 is stored as 000001234.
  std::memcpy(field, text, 10);
  return true;
}

int DataSizeOf(const char (&field)[10]) {
  int i = 0;
  while (i < 9 && field[i] == ' ') ++i;
  const int first = i;
  int value = 0;
  for (; i < 9 && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  // Without this an all-blank field would read as 0.
  if (i == first) return -1;
  while (i < 9 && field[i] == ' ') ++i;
  // Anything but blanks after the digits, as in "12 3", refuses the field.
  return i == 9 ? value : -1;
}

}  // namespace tevo::protocol
