pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ornavel

FormScreen {
    id: root

    required property SettingsComponent screen

    objectName: "SettingsView"
    shown: screen.visible
    title: screen.title
    showBack: screen.canGoBack
    onBackClicked: screen.back()

    actions: [
        ToolbarButton {
            objectName: "btnLogout"
            family: "exit"
            text: qsTr("Exit")
            onClicked: root.screen.exitApplication()
        }
    ]

    heading: qsTr("Connect to your server")
    subtitle: qsTr("Enter the root address of the web server that hosts the service, with its scheme, host and port.")
    formWidth: 480
    initialFocus: txtWebserverpath

    // What appears in answer to Save is scrolled into view, where a phone would hide it below.
    Connections {
        target: root.screen
        function onCertificateChanged(): void {
            if (root.screen.certificatePending)
                root.reveal(certificateCard);
        }
        function onSuggestionChanged(): void {
            if (root.screen.plainSuggestion.length > 0)
                root.reveal(schemeSuggestion);
        }
    }

    CustomTitleWindow {
        Layout.fillWidth: true
        title: qsTr("Web server")
        showCloseButton: false

        Label {
            objectName: "lblWebserverPath"
            text: qsTr("Webserver Path")
            font.weight: Font.Medium
            Accessible.name: text
        }

        TextField {
            id: txtWebserverpath
            objectName: "txtWebserverpath"
            Layout.fillWidth: true
            implicitHeight: 48
            text: root.screen.WEB_SERVER_ROOT_PATH
            placeholderText: qsTr("http://server:8085")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            selectByMouse: true
            enabled: !root.screen.checking
            Accessible.name: qsTr("Webserver Path")
            onTextEdited: root.screen.WEB_SERVER_ROOT_PATH = text
            onAccepted: root.screen.save()
        }

        Label {
            Layout.fillWidth: true
            visible: root.screen.checking
            text: qsTr("Checking the server…")
            opacity: 0.72
            wrapMode: Text.Wrap
        }

        // An address typed without its scheme: the two ways to complete it.
        ColumnLayout {
            id: schemeSuggestion
            objectName: "schemeSuggestion"
            Layout.fillWidth: true
            visible: root.screen.plainSuggestion.length > 0
            spacing: 4

            Label {
                objectName: "lblSchemeMissing"
                Layout.fillWidth: true
                text: qsTr("The address needs http:// or https:// in front of it.")
                wrapMode: Text.Wrap
                color: root.Material.accentColor
                Accessible.name: text
            }

            Button {
                objectName: "btnUsePlain"
                Layout.fillWidth: true
                flat: true
                // An address reads as typed, never in capitals.
                font.capitalization: Font.MixedCase
                text: qsTr("Use %1").arg(root.screen.plainSuggestion)
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.screen.useSuggestion(false)
            }

            Button {
                objectName: "btnUseSecure"
                Layout.fillWidth: true
                flat: true
                // An address reads as typed, never in capitals.
                font.capitalization: Font.MixedCase
                text: qsTr("Use %1").arg(root.screen.secureSuggestion)
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.screen.useSuggestion(true)
            }
        }

        controlBar: [
            Item {
                Layout.fillWidth: true
            },
            PrimaryButton {
                objectName: "btnSave"
                text: qsTr("Save")
                enabled: !root.screen.checking
                onClicked: root.screen.save()
            }
        ]
    }

    // The certificate the server presented, for the user to trust at this address or not.
    CustomTitleWindow {
        id: certificateCard
        objectName: "certificateConfirmation"
        Layout.fillWidth: true
        visible: root.screen.certificatePending
        title: root.screen.certificateReplaced ? qsTr("The certificate has changed") : qsTr("Untrusted certificate")
        showCloseButton: false

        Label {
            objectName: "lblCertificateWarning"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: root.Material.theme === Material.Dark ? "#ffb4a9" : "#b3261e"
            text: root.screen.certificateReplaced
                  ? qsTr("The server at %1 presents another certificate than the one trusted on this device. Trust it only if you know the server's certificate was replaced.").arg(root.screen.certificateAddress)
                  : qsTr("This device does not trust the certificate of %1. Compare its fingerprint with the one on the server before you trust it.").arg(root.screen.certificateAddress)
            Accessible.name: text
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 1
            rowSpacing: 2

            component Caption: Label {
                Layout.fillWidth: true
                Layout.topMargin: 6
                font.weight: Font.Medium
                opacity: 0.72
            }
            component Value: Label {
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                Accessible.name: text
            }

            Caption { text: qsTr("Issued for") }
            Value { objectName: "lblCertificateIssuedFor"; text: root.screen.certificateIssuedFor }
            Caption { text: qsTr("Subject") }
            Value { objectName: "lblCertificateSubject"; text: root.screen.certificateSubject }
            Caption { text: qsTr("Issued by") }
            Value { objectName: "lblCertificateIssuer"; text: root.screen.certificateIssuer }
            Caption { text: qsTr("Valid") }
            Value { objectName: "lblCertificateValidity"; text: root.screen.certificateValidity }
            Caption { text: qsTr("SHA-256 fingerprint") }
            // Broken between byte pairs only, so no pair is split across lines.
            Value {
                objectName: "lblCertificateFingerprint"
                text: root.screen.certificateFingerprint.replace(/:/g, ":\u200B")
                wrapMode: Text.Wrap
                font.family: "monospace"
                Accessible.name: root.screen.certificateFingerprint
            }
            Caption {
                visible: root.screen.certificateReplaced
                text: qsTr("Trusted before")
            }
            Value {
                objectName: "lblCertificatePreviousFingerprint"
                visible: root.screen.certificateReplaced
                text: root.screen.certificatePreviousFingerprint.replace(/:/g, ":\u200B")
                wrapMode: Text.Wrap
                font.family: "monospace"
                Accessible.name: root.screen.certificatePreviousFingerprint
            }
            Caption {
                visible: root.screen.certificateReason.length > 0
                text: qsTr("Why it is not trusted")
            }
            Value {
                visible: root.screen.certificateReason.length > 0
                text: root.screen.certificateReason
                wrapMode: Text.Wrap
            }
        }

        controlBar: [
            Button {
                objectName: "btnRejectCertificate"
                implicitHeight: 48
                flat: true
                text: qsTr("Cancel")
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.screen.rejectCertificate()
            },
            Item {
                Layout.fillWidth: true
            },
            PrimaryButton {
                objectName: "btnTrustCertificate"
                text: root.screen.certificateReplaced ? qsTr("Trust the new one") : qsTr("Trust this certificate")
                onClicked: root.screen.trustCertificate()
            }
        ]
    }

    CustomTitleWindow {
        objectName: "appearancePanel"
        Layout.fillWidth: true
        title: qsTr("Appearance")
        showCloseButton: false

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            component ThemeChoice: RadioButton {
                required property int theme
                Layout.fillWidth: true
                implicitHeight: 48
                checked: root.screen.theme === theme
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: root.screen.theme = theme
            }

            ThemeChoice {
                objectName: "rbThemeSystem"
                theme: Appearance.System
                text: qsTr("System")
            }
            ThemeChoice {
                objectName: "rbThemeLight"
                theme: Appearance.Light
                text: qsTr("Light")
            }
            ThemeChoice {
                objectName: "rbThemeDark"
                theme: Appearance.Dark
                text: qsTr("Dark")
            }
        }
    }
}
