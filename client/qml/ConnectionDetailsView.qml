pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

FormScreen {
    id: root

    required property ConnectionDetailsComponent screen

    objectName: "ConnectionDetailsView"
    shown: screen.visible
    title: screen.title
    showBack: true
    onBackClicked: screen.back()

    heading: screen.heading
    subtitle: qsTr("A database connection stored by the server for your account.")
    image: Icons.buttonImage("connect")
    formWidth: 520
    initialFocus: txtConnectionName.field

    // A refused save brings the first input in error into view, with the cursor in it.
    Connections {
        target: root.screen
        function onRefused(control: string): void {
            const inputs = {
                "txtDatabaseTypeName": txtDatabaseTypeName.field,
                "txtConnectionName": txtConnectionName.field,
                "txtHostName": txtHostName.field,
                "txtPortId": txtPortId.field,
                "txtDatabaseName": txtDatabaseName.field,
                "txtUserName": txtUserName.field,
                "txtUserPassword": txtUserPassword
            };
            if (inputs[control])
                inputs[control].forceActiveFocus();
        }
    }

    CustomTitleWindow {
        objectName: "connectionPanel"
        Layout.fillWidth: true
        title: root.screen.heading
        showCloseButton: false

        Label {
            id: lblDatabaseType
            objectName: "lblDatabaseType"
            text: qsTr("Database Type")
            font.weight: Font.Medium
            Accessible.name: text
        }

        // The types this server serves, by name, and a code of one's own for other servers.
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Accessible.role: Accessible.Grouping
            Accessible.name: lblDatabaseType.text

            Repeater {
                model: root.screen.databaseTypes

                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "btnDatabaseType" + modelData.code
                    implicitHeight: 40
                    checkable: true
                    checked: root.screen.typeIndex === index
                    // The chosen one filled with the accent, its text dark on the pale accent of
                    // the dark theme, as PrimaryButton does.
                    Material.background: checked ? Material.accentColor : undefined
                    Material.foreground: checked ? (Material.theme === Material.Dark ? "#00201c" : "white")
                                                 : undefined
                    // The names as the products write them, not in the style's capitals.
                    font.capitalization: Font.MixedCase
                    text: modelData.name
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: text
                    Accessible.onPressAction: root.screen.chooseType(index)
                    onClicked: root.screen.chooseType(index)
                }
            }

            Button {
                objectName: "btnDatabaseTypeOther"
                implicitHeight: 40
                checkable: true
                checked: root.screen.typeIndex < 0
                Material.background: checked ? Material.accentColor : undefined
                Material.foreground: checked ? (Material.theme === Material.Dark ? "#00201c" : "white") : undefined
                font.capitalization: Font.MixedCase
                text: qsTr("Other…")
                Accessible.role: Accessible.RadioButton
                Accessible.name: qsTr("Other database type")
                Accessible.onPressAction: root.screen.chooseType(-1)
                onClicked: root.screen.chooseType(-1)
            }
        }

        FormTextField {
            id: txtDatabaseTypeName
            screen: root.screen
            key: "txtDatabaseTypeName"
            caption: qsTr("Type code")
            labelName: "lblDatabaseTypeCode"
            placeholderText: qsTr("The code the server knows the type by")
            inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
            onAccepted: txtConnectionName.field.forceActiveFocus()
        }

        FormTextField {
            id: txtConnectionName
            screen: root.screen
            key: "txtConnectionName"
            caption: qsTr("Name")
            labelName: "lblName"
            onAccepted: txtConnectionDescription.forceActiveFocus()
        }

        Label {
            id: lblConnectionDescription
            objectName: "lblConnectionDescription"
            text: qsTr("Description")
            font.weight: Font.Medium
            Accessible.name: text
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 96

            TextArea {
                id: txtConnectionDescription
                objectName: "txtConnectionDescription"
                text: root.screen.inputs.txtConnectionDescription ?? ""
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                Accessible.name: lblConnectionDescription.text
                onTextChanged: root.screen.setInput("txtConnectionDescription", text)
                KeyNavigation.tab: txtHostName.visible ? txtHostName.field : txtDatabaseName.field
            }
        }

        FormTextField {
            id: txtHostName
            screen: root.screen
            key: "txtHostName"
            caption: qsTr("Host Name")
            labelName: "lblHostName"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            onAccepted: txtPortId.field.forceActiveFocus()
        }

        FormTextField {
            id: txtPortId
            screen: root.screen
            key: "txtPortId"
            caption: qsTr("Port")
            labelName: "lblPortId"
            inputMethodHints: Qt.ImhPreferNumbers
            onAccepted: txtDatabaseName.field.forceActiveFocus()
        }

        FormTextField {
            id: txtDatabaseName
            readonly property bool sqlite: !(root.screen.inputsShown.txtHostName ?? false)
            screen: root.screen
            key: "txtDatabaseName"
            caption: sqlite ? qsTr("Database File") : qsTr("Database Name")
            labelName: "lblDatabaseName"
            placeholderText: sqlite ? qsTr("e.g. shop.db") : ""
            hint: sqlite ? qsTr("A file in the gateway's data folder.") : ""
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: {
                if (txtUserName.visible)
                    txtUserName.field.forceActiveFocus();
                else
                    root.screen.save();
            }
        }

        FormTextField {
            id: txtUserName
            screen: root.screen
            key: "txtUserName"
            caption: qsTr("User Name")
            labelName: "lblUserName"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: txtUserPassword.forceActiveFocus()
        }

        ColumnLayout {
            id: passwordGroup
            readonly property string errorText: root.screen.errors.txtUserPassword ?? ""
            Layout.fillWidth: true
            visible: root.screen.inputsShown.txtUserPassword ?? false
            spacing: 4

            Label {
                id: lblUserPassword
                objectName: "lblUserPassword"
                text: qsTr("Password")
                font.weight: Font.Medium
                Accessible.name: text
            }

            PasswordField {
                id: txtUserPassword
                objectName: "txtUserPassword"
                Layout.fillWidth: true
                label: lblUserPassword.text
                text: root.screen.inputs.txtUserPassword ?? ""
                Accessible.description: passwordGroup.errorText.length > 0 ? passwordGroup.errorText
                                                                           : lblPasswordSaved.shownText
                onTextEdited: root.screen.setInput("txtUserPassword", text)
                onAccepted: root.screen.save()
            }

            // Nothing of a saved password comes to the app: the form says one is kept. A line of
            // its own, as a placeholder would be cut short on a phone.
            FieldNote {
                id: lblPasswordSaved
                readonly property string shownText: visible ? text : ""
                objectName: "lblPasswordSaved"
                visible: root.screen.passwordSaved && !root.screen.forgetPassword && txtUserPassword.text.length === 0
                text: qsTr("a password is saved; type to replace it")
            }

            CheckBox {
                objectName: "chkForgetPassword"
                visible: root.screen.passwordSaved && txtUserPassword.text.length === 0
                text: qsTr("forget password")
                checked: root.screen.forgetPassword
                Accessible.name: text
                Accessible.onPressAction: root.screen.forgetPassword = !root.screen.forgetPassword
                onToggled: root.screen.forgetPassword = checked
            }

            FieldNote {
                objectName: "txtUserPasswordError"
                visible: passwordGroup.errorText.length > 0
                text: passwordGroup.errorText
                error: true
            }
        }

        controlBar: [
            Item {
                Layout.fillWidth: true
            },
            PrimaryButton {
                objectName: "btnCreateConnection"
                text: qsTr("Save")
                onClicked: root.screen.save()
            }
        ]
    }
}
