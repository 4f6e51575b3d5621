// Control identifiers of the wizard form and its resources, shared with the
// end-to-end driver that finds the controls of a running setup.
#pragma once

// The form's window class; its controls are direct children of the form.
#define WIZARD_FORM_CLASS L"TForm1"

// Page 0, welcome.
#define IDC_IMAGE1 1001
#define IDC_LABEL_WELCOME 1002
#define IDC_MEMO1 1003
#define IDC_LABEL_COMPANY_ALL1 1004
#define IDC_BUTTON_PRIOR1 1005
#define IDC_BUTTON_NEXT1 1006
#define IDC_BUTTON_CANCEL1 1007

// Page 1, destination folder.
#define IDC_LABEL_DEST_FOLDER 1101
#define IDC_LABEL4 1102
#define IDC_PANEL2 1103
#define IDC_IMAGE_ICO1 1104
#define IDC_IMAGE_DIR 1105
#define IDC_LABEL_DIR 1106
#define IDC_EDIT_DIR 1107
#define IDC_BUTTON_CHG_DIR 1108
#define IDC_LABEL_INSTALLATION_GUIDES 1109
#define IDC_PANEL1 1110
#define IDC_BUTTON_PRIOR2 1111
#define IDC_BUTTON_NEXT2 1112
#define IDC_BUTTON_CANCEL2 1113

// Page 2, ready to install.
#define IDC_LABEL5 1201
#define IDC_LABEL6 1202
#define IDC_PANEL3 1203
#define IDC_IMAGE_ICO2 1204
#define IDC_LABEL7 1205
#define IDC_LABEL8 1206
#define IDC_MEMO_INFO 1207
#define IDC_PANEL4 1208
#define IDC_BUTTON_PRIOR3 1209
#define IDC_BUTTON_NEXT3 1210
#define IDC_BUTTON_CANCEL3 1211

// Page 3, installing.
#define IDC_LABELINSTALL 1301
#define IDC_LABEL10 1302
#define IDC_PANEL5 1303
#define IDC_IMAGE_ICO3 1304
#define IDC_MEMO_INSTALL 1305
#define IDC_LABEL11 1306
#define IDC_LABEL_INSTALL2 1307
#define IDC_PROGRESS_BAR1 1308
#define IDC_PANEL6 1309
#define IDC_BUTTON_PRIOR4 1310
#define IDC_BUTTON_NEXT4 1311
#define IDC_BUTTON_CANCEL4 1312

// Page 4, finish.
#define IDC_IMAGE2 1401
#define IDC_LABEL9 1402
#define IDC_MEMO2 1403
#define IDC_CHECK_BOX1 1404
#define IDC_BUTTON_FINISH 1405

// The program's icon.
#define IDI_SETUP 100

// JPEG pictures (RCDATA).
#define IDR_WELCOME_JPEG 201
#define IDR_PRODUCT_JPEG 202
#define IDR_FOLDER_JPEG 203
