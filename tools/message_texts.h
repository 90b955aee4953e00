// The 70 rows of the message table, in row order, as the resource generator
// compresses them into the stub. The stub looks them up by number
// (image/messages.h), so a row never moves: rows the stub does not use keep a
// text of their own so that the numbers after them stay put.
//
// Rows 0-51 are the table as it has always been; rows 52-69 are the stub's own
// texts (refusals, the installer's errors, the fallbacks), kept here so that a
// translation replaces them with the rest. Their English literals stay in the
// code only where a text may be needed before the table is decoded.
//
// The texts part of the inflated block is exactly MESSAGE_TEXTS_LENGTH bytes
// (texts and their terminators); the generator refuses any other total,
// because the main dialog template starts at that offset
// (RESOURCE_TEXTS_LENGTH).
//
// Stored in the OEM code page; every row is plain ASCII today.
#pragma once

#define MESSAGE_ROW_COUNT 70
#define MESSAGE_TEXTS_LENGTH 4461

static const char *const messageTexts[MESSAGE_ROW_COUNT] = {
    /*  0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /*  1 */ "Please insert disk %d in drive %s.",
    /*  2 */ "Please insert last disk of set in drive %s.",
    /*  3 */ "The volume %s is missing or is not part of this set.  Put it beside this program, "
              "then press Retry.",
    /*  4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert "
              "disk number %d.",
    /*  5 */ "No password specified",
    /*  6 */ "Incorrect password specified",
    /*  7 */ "NOAUTO",
    /*  8 */ "Setup",
    /*  9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "The unzip operation was cancelled.  Files unzipped so far have been kept.",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "The folder %s could not be opened.  Please choose another folder.",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "Unzipping to %s",
    /* 19 */ "The folder %s does not exist.  Do you want it to be created?",
    /* 20 */ "The program %s could not be started after unzipping.",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "The setup program will start once all files have been unzipped.",
    /* 24 */ "Please wait while the files are being unzipped...",
    /* 25 */ "Checking the self-extractor file before unzipping...",
    /* 26 */ "The self-extractor file could not be opened for reading.  It may be in use by "
              "another program.",
    /* 27 */ "Palvix not found on your system.\n\nPalvix is an award-winning Windows archive "
              "utility that brings the convenience of Windows to the use of Zip files.  "
              "Palvix features built-in ZIP and UNZIP and an easy to use drag-and-drop "
              "interface.  Fully functional evaluation versions of Palvix are available from "
              "the Palvix web site: https://www.example.com/palvix",
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file "
              "transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ "Skipping %s",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */ "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to "
              "the folder specified in the \"Unzip To Folder\" field. This folder will be "
              "created if it does not exist.\n\nYou can also unzip this file with a standard "
              "zip utility like Palvix or PKUNZIP.",
    /* 39 */ "Zip file is damaged, truncated, or has been changed since it was created.   "
              "If you downloaded this file, try downloading again.",
    /* 40 */ "This file was made with Palvix Self-Extractor.  Visit "
              "https://www.example.com/palvix to learn more.",
    /* 41 */ "There is not enough free space on drive %s to unzip all files.",
    /* 42 */ "Press Close to leave without unzipping any files.",
    /* 43 */ "Palvix Self-Extractor\nPersonal Edition, version 1.0\nCopyright (c) the Palvix "
              "developers.  All rights reserved.\n\nThis self-extractor unzips the Zip archive "
              "it carries into the folder you choose.  It checks every file it writes "
              "against the checksum recorded in the archive, so a damaged download is "
              "reported instead of being unzipped silently.\n\nPalvix, the archiver, creates, "
              "opens and tests Zip files and makes self-extractors like this one.  For more "
              "information, visit https://www.example.com/palvix",
    /* 44 */ "Unzip to the folder named below, or press Browse to choose another one.",
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Select the folder to unzip the files to:",
    /* 47 */ "Some files in this archive were skipped as their names are not valid on this "
              "PC.  All the other files have been unzipped to the folder you chose.",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Palvix "
              "Self-Extractor cannot process this\nZip file.",
    /* 51 */ "this self-extractor file",
    /* 52 */ "; unzip operation cancelled.",
    /* 53 */ "Zip contains an unsafe file name (%s)",
    /* 54 */ "Zip damaged: the file name %s is not valid UTF-8",
    /* 55 */ "This version of Windows cannot use the file name %s",
    /* 56 */ "The path for %s is too long",
    /* 57 */ "Zip damaged: its records differ from its directory%s",
    /* 58 */ "Zip damaged: %s is not the size the archive lists",
    /* 59 */ "Zip damaged: the encrypted file %s is too short to hold its encryption header",
    /* 60 */ "Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error",
    /* 61 */ "not enough memory",
    /* 62 */ "no memory for resources",
    /* 63 */ "This message has lost its text.",
    /* 64 */ "The command to start Palvix is too long: %s",
    /* 65 */ "Cannot create a folder in %s",
    /* 66 */ "Cannot start %s",
    /* 67 */ "Switches for %s may not hold & | < > ^ %% !",
    /* 68 */ "Cannot start %s: its command line is damaged or too long",
    /* 69 */ "The selected folder contains unsupported\ncharacters, please choose a different folder.",
};
