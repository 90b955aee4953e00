#pragma once
#define PAYLOAD_TEXT_MAX 1256
void readPayloadText();
