// Rows of the message table (messageText(n)). The texts themselves live in
// tools/message_texts.h and are compiled into the compressed resource block.
#pragma once

#define MSG_INCOMPLETE 0
#define MSG_INSERT_DISK 1
#define MSG_INSERT_LAST_DISK 2
#define MSG_VOLUME_MISSING 3
#define MSG_WRONG_DISK 4
#define MSG_NO_PASSWORD 5
#define MSG_BAD_PASSWORD 6
#define MSG_NOAUTO 7
#define MSG_SETUP 8
#define MSG_AUTO 9
#define MSG_NEEDS_WIN32 10
#define MSG_ABORT_QUESTION 11
#define MSG_UNZIP_ABORTED 13
#define MSG_RUN_ERROR 14
#define MSG_OVERWRITE_QUESTION 16
#define MSG_NO_FOLDER 17
#define MSG_FILES_UNZIPPED 21
#define MSG_PROMPT 22
#define MSG_ARCHIVER_MISSING 27
#define MSG_CANT_CREATE_OUTPUT 28
#define MSG_UNSUPPORTED_METHOD 29
#define MSG_BAD_CRC 30
#define MSG_INVALID_HEADER 31
#define MSG_CANT_CREATE_FOLDER 32
#define MSG_UNZIPPING 34
#define MSG_WRITE_ERROR 35
#define MSG_READ_ERROR 36
#define MSG_IO_ERROR 37
#define MSG_HELP 38
#define MSG_DAMAGED 39
#define MSG_ABOUT 43
#define MSG_INVALID_DRIVE 45
#define MSG_UNZIP_TO_FOLDER 48
#define MSG_TEMP 49
#define MSG_NAME_TOO_LONG 50
#define MSG_THIS_FILE 51
// The stub's own texts, beyond the table as it always was: refusals of names
// that would leave the target folder or open a device, names marked UTF-8 that
// are not or that this system cannot give a file, joined paths that would not
// fit, entries that differ from the directory (each shown with
// MSG_REFUSAL_END behind it), and the errors of the installer and of the
// folder field. Rows so that a translation carries them with the rest.
#define MSG_REFUSAL_END 52
#define MSG_UNSAFE_NAME 53
#define MSG_BAD_UTF8_NAME 54
#define MSG_NAME_NOT_IN_CODE_PAGE 55
#define MSG_PATH_TOO_LONG 56
#define MSG_UNLISTED_ENTRY 57
#define MSG_SIZE_DIFFERS 58
#define MSG_SHORT_ENCRYPTED 59
#define MSG_HEADER_CORRUPT 60
#define MSG_NO_MEMORY 61
#define MSG_NO_RESOURCE_MEMORY 62
#define MSG_MISSING_TEXT 63
#define MSG_COMMAND_TOO_LONG 64
#define MSG_NO_TEMP_FOLDER 65
#define MSG_NOT_STARTED 66
#define MSG_BAD_SWITCHES 67
#define MSG_BAD_LINE 68
#define MSG_UNSUPPORTED_FOLDER 69
#define MSG_MAIN_TEMPLATE 70
