// Resource and control ids of the Windows dialogs, shared by the resource script and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_FERROWIND_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_SOURCE_DIR 1000
#define IDC_TEST_DIR 1002
#define IDC_PUBLISH 1004
#define IDC_PROGRAM_NAME 1005
#define IDC_MIN_VERSION_LABEL 1006
#define IDC_MIN_VERSION 1007
#define IDC_MAX_VERSION 1008
#define IDC_MAX_VERSION_LABEL 1009
#define IDC_DOWNLOAD_URL 1010
#define IDC_PRODUCT_DIR 1011
#define IDC_FULL_PACKAGE_DIR 1012

// Publish feedback, below the version row as in the Qt dialog.
#define IDC_PROGRESS 1020
#define IDC_OUTCOME 1021

// The rest of the release cycle, beside 发布 in the bottom row.
#define IDC_VERIFY 1022
#define IDC_PROMOTE 1023

// Window-menu command of the about entry; the system ignores its low four bits.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
