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

    CustomTitleWindow {
        objectName: "connectionPanel"
        Layout.fillWidth: true
        title: root.screen.heading
        showCloseButton: false

        FormTextField {
            id: txtDatabaseTypeName
            screen: root.screen
            key: "txtDatabaseTypeName"
            caption: qsTr("Database Type")
            labelName: "lblDatabaseType"
            placeholderText: qsTr("Type code, e.g. SQLITE or PG")
            inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
            onAccepted: txtConnectionName.field.forceActiveFocus()
        }

        // The types this gateway serves, one tap away; the field above still takes any code.
        Flow {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: root.screen.databaseTypes

                delegate: Button {
                    required property string modelData
                    objectName: "btnDatabaseType" + modelData
                    implicitHeight: 40
                    flat: true
                    checkable: false
                    highlighted: (root.screen.inputs.txtDatabaseTypeName ?? "") === modelData
                    text: modelData
                    Accessible.name: qsTr("Database type %1").arg(modelData)
                    Accessible.onPressAction: clicked()
                    onClicked: root.screen.setInput("txtDatabaseTypeName", modelData)
                }
            }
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
                KeyNavigation.tab: txtHostName.field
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
            // A hint, not a rule: the service takes the port as typed.
            inputMethodHints: Qt.ImhPreferNumbers
            onAccepted: txtDatabaseName.field.forceActiveFocus()
        }

        FormTextField {
            id: txtDatabaseName
            screen: root.screen
            key: "txtDatabaseName"
            caption: qsTr("Database Name")
            labelName: "lblDatabaseName"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: txtUserName.field.forceActiveFocus()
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
            onTextEdited: root.screen.setInput("txtUserPassword", text)
            onAccepted: root.screen.save()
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
