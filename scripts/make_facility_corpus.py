#!/usr/bin/python3
"""Makes the facility decoders' test corpus.

Every argument, result and error type of the supplementary-service
operations, typed here by hand from the ASN.1 of the ROSE and service
modules, is given a value and encoded by pyasn1's BER encoder in three
forms: definite lengths, indefinite lengths, and definite lengths with
every string cut into constructed segments. Each encoding is wrapped in a
ROSE component, a Q.931 FACILITY message and a LAPD I frame; text2pcap
writes the frames as a LINUX_LAPD capture. Every component is checked by
dumpasn1 (no errors). Beside the capture the script writes manifest.tsv:
frame number, case, form, component hex, and the fields pyasn1 decodes back
from the same octets (for the operations tshark leaves undecoded).

    make_facility_corpus.py OUTPUT_DIRECTORY

Runs with the system's python3 and its python3-pyasn1.
"""

import json
import os
import subprocess
import sys
import tempfile

from pyasn1 import error
from pyasn1.codec.ber import decoder, encoder
from pyasn1.type import char, namedtype, tag, univ


def Ctx(number, constructed=False):
    return tag.Tag(tag.tagClassContext, tag.tagFormatConstructed if constructed else tag.tagFormatSimple, number)


def Implicit(type_, number):
    constructed = type_.tagSet.baseTag.tagFormat == tag.tagFormatConstructed
    return type_.subtype(implicitTag=Ctx(number, constructed))


def Explicit(type_, number):
    return type_.subtype(explicitTag=Ctx(number, True))


def Seq(*fields):
    class S(univ.Sequence):
        componentType = namedtype.NamedTypes(*fields)
    return S


def Choice(*fields):
    class C(univ.Choice):
        componentType = namedtype.NamedTypes(*fields)
    return C


def SeqOf(component):
    class L(univ.SequenceOf):
        componentType = component
    return L


def SetOf(component):
    class L(univ.SetOf):
        componentType = component
    return L


M = namedtype.NamedType
O = namedtype.OptionalNamedType

# --- Addressing ---
NumberDigits = char.NumericString
PublicPartyNumber = Seq(M('publicTypeOfNumber', univ.Enumerated()), M('publicNumberDigits', NumberDigits()))
PrivatePartyNumber = Seq(M('privateTypeOfNumber', univ.Enumerated()), M('privateNumberDigits', NumberDigits()))
PartyNumber = Choice(
    M('unknownPartyNumber', Implicit(NumberDigits(), 0)),
    M('publicPartyNumber', Implicit(PublicPartyNumber(), 1)),
    M('dataPartyNumber', Implicit(NumberDigits(), 3)),
    M('telexPartyNumber', Implicit(NumberDigits(), 4)),
    M('privatePartyNumber', Implicit(PrivatePartyNumber(), 5)),
    M('nationalStandardPartyNumber', Implicit(NumberDigits(), 8)))
UserSpecifiedSubaddress = Seq(M('subaddressInformation', univ.OctetString()),
                              O('oddCountIndicator', univ.Boolean()))
PartySubaddress = Choice(M('userSpecifiedSubaddress', UserSpecifiedSubaddress()),
                         M('nSAPSubaddress', univ.OctetString()))
Address = Seq(M('partyNumber', PartyNumber()), O('partySubaddress', PartySubaddress()))
AddressScreened = Seq(M('partyNumber', PartyNumber()), M('screeningIndicator', univ.Enumerated()),
                      O('partySubaddress', PartySubaddress()))
PresentedAddressScreened = Choice(
    M('presentationAllowedAddress', Implicit(AddressScreened(), 0)),
    M('presentationRestricted', Implicit(univ.Null(), 1)),
    M('numberNotAvailableDueToInterworking', Implicit(univ.Null(), 2)),
    M('presentationRestrictedAddress', Implicit(AddressScreened(), 3)))
PresentedNumberUnscreened = Choice(
    M('presentationAllowedNumber', Explicit(PartyNumber(), 0)),
    M('presentationRestricted', Implicit(univ.Null(), 1)),
    M('numberNotAvailableDueToInterworking', Implicit(univ.Null(), 2)),
    M('presentationRestrictedNumber', Explicit(PartyNumber(), 3)))
Q931InformationElement = univ.OctetString().subtype(
    implicitTag=tag.Tag(tag.tagClassApplication, tag.tagFormatSimple, 0))

# --- Advice of charge ---
Amount = Seq(M('currencyAmount', Implicit(univ.Integer(), 1)), M('multiplier', Implicit(univ.Enumerated(), 2)))
Time = Seq(M('lengthOfTimeUnit', Implicit(univ.Integer(), 1)), M('scale', Implicit(univ.Enumerated(), 2)))
Currency = univ.OctetString
DurationCurrency = Seq(M('dCurrency', Implicit(Currency(), 1)), M('dAmount', Implicit(Amount(), 2)),
                       M('dChargingType', Implicit(univ.Enumerated(), 3)), M('dTime', Implicit(Time(), 4)),
                       O('dGranularity', Implicit(Time(), 5)))
FlatRateCurrency = Seq(M('fRCurrency', Implicit(Currency(), 1)), M('fRAmount', Implicit(Amount(), 2)))
VolumeRateCurrency = Seq(M('vRCurrency', Implicit(Currency(), 1)), M('vRAmount', Implicit(Amount(), 2)),
                         M('vRVolumeUnit', Implicit(univ.Enumerated(), 3)))
AOCSCurrencyInfo = Seq(
    M('chargedItem', univ.Enumerated()),
    M('chargingtype', Choice(
        M('specificCurrency', Choice(M('durationCurrency', Implicit(DurationCurrency(), 1)),
                                     M('flatRateCurrency', Implicit(FlatRateCurrency(), 2)),
                                     M('volumeRateCurrency', Implicit(VolumeRateCurrency(), 3)))()),
        M('specialChargingCode', univ.Integer()),
        M('freeOfCharge', Implicit(univ.Null(), 4)),
        M('currencyInfoNotAvailable', Implicit(univ.Null(), 5)))()))
AOCSCurrencyInfoList = SeqOf(AOCSCurrencyInfo())
RecordedCurrency = Seq(M('rCurrency', Implicit(Currency(), 1)), M('rAmount', Implicit(Amount(), 2)))
RecordedUnits = Seq(M('cc', Choice(M('recordedNumberOfUnits', univ.Integer()),
                                   M('notAvailable', univ.Null()))()),
                    O('recordedTypeOfUnits', univ.Integer()))
RecordedUnitsList = SeqOf(RecordedUnits())
ChargingAssociation = Choice(M('chargeNumber', Explicit(PartyNumber(), 0)), M('chargeIdentifier', univ.Integer()))
AOCDCurrencyInfo = Choice(
    M('specificCurrency', Seq(M('recordedCurrency', Implicit(RecordedCurrency(), 1)),
                              M('typeOfChargingInfo', Implicit(univ.Enumerated(), 2)),
                              O('aOCDBillingId', Implicit(univ.Enumerated(), 3)))()),
    M('freeOfCharge', Implicit(univ.Null(), 1)))
AOCDChargingUnitInfo = Choice(
    M('specificChargingUnits', Seq(M('recordedUnitsList', Implicit(RecordedUnitsList(), 1)),
                                   M('typeOfChargingInfo', Implicit(univ.Enumerated(), 2)),
                                   O('aOCDBillingId', Implicit(univ.Enumerated(), 3)))()),
    M('freeOfCharge', Implicit(univ.Null(), 1)))
AOCECurrencyInfo = Seq(
    M('currencyInfo', Choice(
        M('specificCurrency', Seq(M('recordedCurrency', Implicit(RecordedCurrency(), 1)),
                                  O('aOCEBillingId', Implicit(univ.Enumerated(), 2)))()),
        M('freeOfCharge', Implicit(univ.Null(), 1)))()),
    O('chargingAssociation', ChargingAssociation()))
AOCEChargingUnitInfo = Seq(
    M('chargingUnitInfo', Choice(
        M('specificChargingUnits', Seq(M('recordedUnitsList', Implicit(RecordedUnitsList(), 1)),
                                       O('aOCEBillingId', Implicit(univ.Enumerated(), 2)))()),
        M('freeOfCharge', Implicit(univ.Null(), 1)))()),
    O('chargingAssociation', ChargingAssociation()))
ChargingRequestRes = Choice(M('aOCSCurrencyInfoList', AOCSCurrencyInfoList()),
                            M('aOCSSpecialArrInfo', univ.Integer()),
                            M('chargingInfoFollows', univ.Null()))
AOCSCurrencyArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCSCurrencyInfoList', AOCSCurrencyInfoList()))
AOCSSpecialArrArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCSSpecialArrInfo', univ.Integer()))
AOCDCurrencyArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCDCurrencyInfo', AOCDCurrencyInfo()))
AOCDChargingUnitArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCDChargingUnitInfo', AOCDChargingUnitInfo()))
AOCECurrencyArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCECurrencyInfo', AOCECurrencyInfo()))
AOCEChargingUnitArg = Choice(M('chargeNotAvailable', univ.Null()), M('aOCEChargingUnitInfo', AOCEChargingUnitInfo()))

# --- Diversion ---
ServedUserNr = Choice(M('individualNumber', PartyNumber()), M('allNumbers', univ.Null()))
ActivationDiversionArg = Seq(M('procedure', univ.Enumerated()), M('basicService', univ.Enumerated()),
                             M('forwardedToAddress', Address()), M('servedUserNr', ServedUserNr()))
DeactivationDiversionArg = Seq(M('procedure', univ.Enumerated()), M('basicService', univ.Enumerated()),
                               M('servedUserNr', ServedUserNr()))
InterrogationDiversionArg = Seq(M('procedure', univ.Enumerated()), O('basicService', univ.Enumerated()),
                                M('servedUserNr', ServedUserNr()))
IntResult = Seq(M('servedUserNr', ServedUserNr()), M('basicService', univ.Enumerated()),
                M('procedure', univ.Enumerated()), M('forwardedToAddress', Address()))
IntResultList = SetOf(IntResult())
ServedUserNumberList = SetOf(PartyNumber())
DiversionInformationArg = Seq(
    M('diversionReason', univ.Enumerated()), M('basicService', univ.Enumerated()),
    O('servedUserSubaddress', PartySubaddress()), O('callingAddress', Explicit(PresentedAddressScreened(), 0)),
    O('originalCalledNr', Explicit(PresentedNumberUnscreened(), 1)),
    O('lastDivertingNr', Explicit(PresentedNumberUnscreened(), 2)),
    O('lastDivertingReason', Explicit(univ.Enumerated(), 3)), O('userInfo', Q931InformationElement))
CallDeflectionArg = Seq(M('deflectionAddress', Address()), O('presentationAllowedDivertedToUser', univ.Boolean()))
CallReroutingArg = Seq(
    M('reroutingReason', univ.Enumerated()), M('calledAddress', Address()), M('reroutingCounter', univ.Integer()),
    M('q931InfoElement', Q931InformationElement), M('lastReroutingNr', Explicit(PresentedNumberUnscreened(), 1)),
    O('subscriptionOption', Explicit(univ.Enumerated(), 2)),
    O('callingPartySubaddress', Explicit(PartySubaddress(), 3)))
DivertingLegInformation1Arg = Seq(M('diversionReason', univ.Enumerated()), M('subscriptionOption', univ.Enumerated()),
                                  O('divertedToNumber', PresentedNumberUnscreened()))
DivertingLegInformation2Arg = Seq(M('diversionCounter', univ.Integer()), M('diversionReason', univ.Enumerated()),
                                  O('divertingNr', Explicit(PresentedNumberUnscreened(), 1)),
                                  O('originalCalledNr', Explicit(PresentedNumberUnscreened(), 2)))

# --- CCBS ---
CcbsRequestRes = Seq(M('recallMode', univ.Enumerated()), M('ccbsReference', univ.Integer()))
CcbsInterrogateArg = Seq(O('ccbsReference', univ.Integer()), O('partyNumberOfA', PartyNumber()))
CallInformation = Seq(M('addressOfB', Address()), M('q931InfoElement', Q931InformationElement),
                      M('ccbsReference', univ.Integer()), O('subaddressOfA', PartySubaddress()))
CcbsInterrogateRes = Seq(M('recallMode', univ.Enumerated()), O('callDetails', SeqOf(CallInformation())()))
CcbsEraseArg = Seq(M('recallMode', univ.Enumerated()), M('ccbsReference', univ.Integer()),
                   M('addressOfB', Address()), M('q931InfoElement', Q931InformationElement),
                   M('eraseReason', univ.Enumerated()))
CcbsRemoteUserFreeArg = Seq(M('recallMode', univ.Enumerated()), M('ccbsReference', univ.Integer()),
                            M('addressOfB', Address()), M('q931InfoElement', Q931InformationElement))
CcbsStatusRequestArg = Seq(M('recallMode', univ.Enumerated()), M('ccbsReference', univ.Integer()),
                           M('q931InfoElement', Q931InformationElement))
CcbsFreeArg = CcbsRemoteUserFreeArg

# --- Explicit call transfer ---
SubaddressTransferArg = PartySubaddress
EctInformArg = Seq(M('callStatus', univ.Enumerated()), O('redirectionNumber', PresentedNumberUnscreened()))

# --- Conference ---
BeginConfRes = Seq(M('conferenceId', univ.Integer()), O('partyId', univ.Integer()))
SplitConfArg = Seq(M('conferenceId', univ.Integer()), M('partyId', univ.Integer()))

BEARER_SPEECH = bytes.fromhex('04038090A3')
HLC_TELEPHONY = bytes.fromhex('7D029181')


def Schema(value, name):
    types = value.componentType
    return types.getTypeByPosition(types.getPositionByName(name))


def Retag(schema, field):
    """The field as a value of the schema, which may carry another tag."""
    if isinstance(field, univ.Choice):
        value = schema.clone()
        value.setComponentByName(field.getName(), field.getComponent())
        return value
    if isinstance(field, (univ.SequenceOf, univ.SetOf)):
        value = schema.clone()
        for i, item in enumerate(field):
            value.setComponentByPosition(i, item)
        return value
    if isinstance(field, univ.Sequence):
        value = schema.clone()
        for name in field:
            if field[name].isValue:
                value[name] = field[name]
        return value
    if isinstance(field, univ.Null):
        return schema.clone('')
    return schema.clone(field)


def Build(type_, **values):
    """A value of type_ with its fields set (nested values already built)."""
    value = type_()
    for name, field in values.items():
        value.setComponentByName(name, Retag(Schema(value, name), field))
    return value


def Pick(choice_type, name, field):
    value = choice_type()
    value.setComponentByName(name, Retag(Schema(value, name), field))
    return value


def Unknown(digits):
    return Pick(PartyNumber, 'unknownPartyNumber', digits)


def Public(type_of_number, digits):
    return Pick(PartyNumber, 'publicPartyNumber', Build(PublicPartyNumber, publicTypeOfNumber=type_of_number,
                                                        publicNumberDigits=digits))


def Private(type_of_number, digits):
    return Pick(PartyNumber, 'privatePartyNumber', Build(PrivatePartyNumber, privateTypeOfNumber=type_of_number,
                                                         privateNumberDigits=digits))


def AddressOf(number, subaddress=None):
    return Build(Address, partyNumber=number, **({'partySubaddress': subaddress} if subaddress is not None else {}))


def Nsap(octets):
    return Pick(PartySubaddress, 'nSAPSubaddress', octets)


def UserSpecified(octets, odd=None):
    inner = Build(UserSpecifiedSubaddress, subaddressInformation=octets,
                  **({'oddCountIndicator': odd} if odd is not None else {}))
    return Pick(PartySubaddress, 'userSpecifiedSubaddress', inner)


def AmountOf(amount, multiplier):
    return Build(Amount, currencyAmount=amount, multiplier=multiplier)


def Units(count, type_of_units=None):
    cc = Pick(Sub(RecordedUnits, 'cc'), 'recordedNumberOfUnits', count)
    return Build(RecordedUnits, cc=cc, **({'recordedTypeOfUnits': type_of_units} if type_of_units is not None else {}))


def ListOf(list_type, *items):
    value = list_type()
    for i, item in enumerate(items):
        value.setComponentByPosition(i, Retag(value.componentType, item))
    return value


def Sub(parent_type, field):
    """The class of a field of a constructed type."""
    return Schema(parent_type(), field).__class__


def Cases():
    """(name, component kind, operation, value, pyasn1 fields to check)."""
    speech_and_hlc = BEARER_SPEECH + HLC_TELEPHONY
    recorded = Build(RecordedCurrency, rCurrency=b'EUR', rAmount=AmountOf(150, 1))
    aocd_specific = Build(Sub(AOCDCurrencyInfo, 'specificCurrency'), recordedCurrency=recorded,
                          typeOfChargingInfo=0, aOCDBillingId=2)
    aocd_units = Build(Sub(AOCDChargingUnitInfo, 'specificChargingUnits'),
                       recordedUnitsList=ListOf(RecordedUnitsList, Units(12, 1), Units(3)), typeOfChargingInfo=1)
    aoce_currency_choice = Sub(AOCECurrencyInfo, 'currencyInfo')
    aoce_specific = Build(Sub(aoce_currency_choice, 'specificCurrency'), recordedCurrency=recorded, aOCEBillingId=5)
    aoce_units_choice = Sub(AOCEChargingUnitInfo, 'chargingUnitInfo')
    aoce_units = Build(Sub(aoce_units_choice, 'specificChargingUnits'),
                       recordedUnitsList=ListOf(RecordedUnitsList, Units(42)), aOCEBillingId=7)
    charging_info_choice = Sub(AOCSCurrencyInfo, 'chargingtype')
    specific_choice = Sub(charging_info_choice, 'specificCurrency')
    aocs_list = ListOf(AOCSCurrencyInfoList, Build(AOCSCurrencyInfo, chargedItem=0, chargingtype=Pick(
        charging_info_choice, 'specificCurrency', Pick(specific_choice, 'flatRateCurrency', Build(
            FlatRateCurrency, fRCurrency=b'EUR', fRAmount=AmountOf(150, 1))))))
    served = Pick(ServedUserNr, 'individualNumber', Public(1, '4930123'))
    allowed = Pick(PresentedNumberUnscreened, 'presentationAllowedNumber', Public(2, '301234'))
    return [
        # Advice of charge.
        ('ChargingRequestArg', 'invoke', 30, univ.Enumerated(1), {}),
        ('ChargingRequestResSpecialArray', 'result', 30, Pick(ChargingRequestRes, 'aOCSSpecialArrInfo', 4), {}),
        ('ChargingRequestResFollows', 'result', 30, Pick(ChargingRequestRes, 'chargingInfoFollows', univ.Null()), {}),
        ('ChargingRequestResCurrencyList', 'result', 30, Pick(ChargingRequestRes, 'aOCSCurrencyInfoList', aocs_list),
         {}),
        ('AocsCurrencyList', 'invoke', 31, Pick(AOCSCurrencyArg, 'aOCSCurrencyInfoList', aocs_list), {}),
        ('AocsCurrencyNotAvailable', 'invoke', 31, Pick(AOCSCurrencyArg, 'chargeNotAvailable', univ.Null()), {}),
        ('AocsSpecialArray', 'invoke', 32, Pick(AOCSSpecialArrArg, 'aOCSSpecialArrInfo', 7), {}),
        ('AocdCurrency', 'invoke', 33,
         Pick(AOCDCurrencyArg, 'aOCDCurrencyInfo', Pick(AOCDCurrencyInfo, 'specificCurrency', aocd_specific)), {}),
        ('AocdCurrencyFree', 'invoke', 33,
         Pick(AOCDCurrencyArg, 'aOCDCurrencyInfo', Pick(AOCDCurrencyInfo, 'freeOfCharge', univ.Null())), {}),
        ('AocdChargingUnits', 'invoke', 34,
         Pick(AOCDChargingUnitArg, 'aOCDChargingUnitInfo',
              Pick(AOCDChargingUnitInfo, 'specificChargingUnits', aocd_units)), {}),
        ('AoceCurrency', 'invoke', 35,
         Pick(AOCECurrencyArg, 'aOCECurrencyInfo',
              Build(AOCECurrencyInfo, currencyInfo=Pick(aoce_currency_choice, 'specificCurrency', aoce_specific),
                    chargingAssociation=Pick(ChargingAssociation, 'chargeIdentifier', 9))), {}),
        ('AoceChargingUnits', 'invoke', 36,
         Pick(AOCEChargingUnitArg, 'aOCEChargingUnitInfo',
              Build(AOCEChargingUnitInfo, chargingUnitInfo=Pick(aoce_units_choice, 'specificChargingUnits', aoce_units),
                    chargingAssociation=Pick(ChargingAssociation, 'chargeNumber', Unknown('0301234')))), {}),
        # Diversion.
        ('ActivationDiversion', 'invoke', 7,
         Build(ActivationDiversionArg, procedure=0, basicService=1, forwardedToAddress=AddressOf(Public(1, '4930555')),
               servedUserNr=served), {}),
        ('DeactivationDiversion', 'invoke', 8,
         Build(DeactivationDiversionArg, procedure=1, basicService=0,
               servedUserNr=Pick(ServedUserNr, 'allNumbers', univ.Null())), {}),
        ('ActivationStatusNotification', 'invoke', 9,
         Build(ActivationDiversionArg, procedure=2, basicService=32, forwardedToAddress=AddressOf(Unknown('555')),
               servedUserNr=served), {}),
        ('DeactivationStatusNotification', 'invoke', 10,
         Build(DeactivationDiversionArg, procedure=0, basicService=3, servedUserNr=served), {}),
        ('InterrogationDiversion', 'invoke', 11,
         Build(InterrogationDiversionArg, procedure=1, basicService=2, servedUserNr=served), {}),
        ('InterrogationDiversionRes', 'result', 11,
         ListOf(IntResultList, Build(IntResult, servedUserNr=served, basicService=1, procedure=0,
                                     forwardedToAddress=AddressOf(Public(1, '4930555')))), {}),
        ('DiversionInformation', 'invoke', 12,
         Build(DiversionInformationArg, diversionReason=5, basicService=1, servedUserSubaddress=Nsap(b'\x50\x31'),
               callingAddress=Pick(PresentedAddressScreened, 'presentationAllowedAddress',
                                   Build(AddressScreened, partyNumber=Public(2, '301234'), screeningIndicator=3)),
               originalCalledNr=allowed,
               lastDivertingNr=Pick(PresentedNumberUnscreened, 'presentationRestricted', univ.Null()),
               lastDivertingReason=univ.Enumerated(2), userInfo=speech_and_hlc), {}),
        ('CallDeflection', 'invoke', 13,
         Build(CallDeflectionArg, deflectionAddress=AddressOf(Private(4, '2345'), UserSpecified(b'\x01\x02', True)),
               presentationAllowedDivertedToUser=False), {}),
        ('CallRerouting', 'invoke', 14,
         Build(CallReroutingArg, reroutingReason=2, calledAddress=AddressOf(Unknown('777')), reroutingCounter=1,
               q931InfoElement=BEARER_SPEECH, lastReroutingNr=allowed, subscriptionOption=univ.Enumerated(2),
               callingPartySubaddress=Nsap(b'\x41')), {}),
        ('DivertingLegInformation2', 'invoke', 15,
         Build(DivertingLegInformation2Arg, diversionCounter=2, diversionReason=3, divertingNr=allowed), {}),
        ('InterrogateServedUserNumbersRes', 'result', 17,
         ListOf(ServedUserNumberList, Public(1, '4930123'), Unknown('5')), {}),
        ('DivertingLegInformation1', 'invoke', 18,
         Build(DivertingLegInformation1Arg, diversionReason=1, subscriptionOption=2, divertedToNumber=allowed), {}),
        ('DivertingLegInformation3', 'invoke', 19, univ.Boolean(True), {}),
        # Conference.
        ('BeginConference', 'invoke', 40, univ.Integer(3), {}),
        ('BeginConferenceRes', 'result', 40, Build(BeginConfRes, conferenceId=5, partyId=1), {}),
        ('AddConference', 'invoke', 41, univ.Integer(5), {}),
        ('AddConferenceRes', 'result', 41, univ.Integer(2), {}),
        ('SplitConference', 'invoke', 42, Build(SplitConfArg, conferenceId=5, partyId=2), {}),
        ('DropConference', 'invoke', 43, univ.Integer(2), {}),
        ('IsolateConference', 'invoke', 44, univ.Integer(2), {}),
        ('ReattachConference', 'invoke', 45, univ.Integer(2), {}),
        ('PartyDisconnect', 'invoke', 46, univ.Integer(-1), {}),
        # Explicit call transfer, by object identifier.
        ('EctExecute', 'invoke', (369, 1), univ.Integer(7), {'linkId': 7}),
        ('SubaddressTransfer', 'invoke', (369, 3), Nsap(b'ABC'), {'subaddress': 'ABC'}),
        ('EctLinkIdRequestRes', 'result', (369, 4), univ.Integer(9), {'linkId': 9}),
        ('EctInform', 'invoke', (369, 5), Build(EctInformArg, callStatus=1, redirectionNumber=allowed),
         {'callStatus': 1, 'digits': '301234'}),
        ('EctLoopTest', 'invoke', (369, 6), univ.Integer(4), {'callTransferId': 4}),
        ('EctLoopTestRes', 'result', (369, 6), univ.Enumerated(2), {'loopResult': 2}),
        # CCBS, by object identifier.
        ('CallInfoRetain', 'invoke', (359, 1), univ.Integer(11), {'callLinkageId': 11}),
        ('CcbsRequest', 'invoke', (359, 2), univ.Integer(11), {'callLinkageId': 11}),
        ('CcbsRequestRes', 'result', (359, 2), Build(CcbsRequestRes, recallMode=1, ccbsReference=3),
         {'recallMode': 1, 'ccbsReference': 3}),
        ('CcbsDeactivate', 'invoke', (359, 3), univ.Integer(3), {'ccbsReference': 3}),
        ('CcbsInterrogate', 'invoke', (359, 4), Build(CcbsInterrogateArg, ccbsReference=3, partyNumberOfA=Unknown('12')),
         {'ccbsReference': 3, 'digits': '12'}),
        ('CcbsInterrogateRes', 'result', (359, 4),
         Build(CcbsInterrogateRes, recallMode=0, callDetails=ListOf(
             SeqOf(CallInformation()), Build(CallInformation, addressOfB=AddressOf(Unknown('34')),
                                            q931InfoElement=speech_and_hlc, ccbsReference=3))),
         {'recallMode': 0, 'ccbsReference': 3, 'digits': '34'}),
        ('CcbsErase', 'invoke', (359, 5),
         Build(CcbsEraseArg, recallMode=0, ccbsReference=3, addressOfB=AddressOf(Unknown('34')),
               q931InfoElement=BEARER_SPEECH, eraseReason=1),
         {'recallMode': 0, 'ccbsReference': 3, 'eraseReason': 1, 'digits': '34'}),
        ('CcbsRemoteUserFree', 'invoke', (359, 6),
         Build(CcbsRemoteUserFreeArg, recallMode=1, ccbsReference=4, addressOfB=AddressOf(Unknown('34')),
               q931InfoElement=BEARER_SPEECH),
         {'recallMode': 1, 'ccbsReference': 4, 'digits': '34'}),
        ('CcbsCall', 'invoke', (359, 7), univ.Integer(4), {'ccbsReference': 4}),
        ('CcbsStatusRequest', 'invoke', (359, 8),
         Build(CcbsStatusRequestArg, recallMode=1, ccbsReference=4, q931InfoElement=BEARER_SPEECH),
         {'recallMode': 1, 'ccbsReference': 4}),
        ('CcbsStatusRequestRes', 'result', (359, 8), univ.Boolean(True), {'free': 1}),
        ('CcbsFree', 'invoke', (359, 9),
         Build(CcbsFreeArg, recallMode=0, ccbsReference=5, addressOfB=AddressOf(Unknown('34')),
               q931InfoElement=BEARER_SPEECH),
         {'recallMode': 0, 'ccbsReference': 5, 'digits': '34'}),
        ('EraseCallLinkageId', 'invoke', (359, 10), univ.Integer(11), {'callLinkageId': 11}),
        ('CcbsStopAlerting', 'invoke', (359, 11), univ.Integer(5), {'ccbsReference': 5}),
        # Error values: local and global codes of Return-error components.
        ('ErrorNotSubscribed', 'error', 0, None, {}),
        ('ErrorInvalidDivertedToNumber', 'error', 12, None, {}),
        ('ErrorNoChargingInfo', 'error', 26, None, {}),
        ('ErrorLinkIdNotAssigned', 'error', (369, 21), None, {'error': '0.4.0.369.1.21'}),
        ('ErrorShortTermDenial', 'error', (359, 23), None, {'error': '0.4.0.359.1.23'}),
    ]


def OperationValue(operation):
    if isinstance(operation, tuple):
        family, n = operation
        return univ.ObjectIdentifier((0, 4, 0, family, 1, n))
    return univ.Integer(operation)


def Indefinite(ber):
    """The same BER with every constructed value in the indefinite form.

    pyasn1 writes an explicitly tagged primitive value in its indefinite mode
    with a definite length followed by end-of-contents octets, which is no
    BER, so the indefinite form is made from the definite one here.
    """
    out = b''
    position = 0
    while position < len(ber):
        identifier = ber[position]
        first = ber[position + 1]
        if first < 0x80:
            length, header = first, 2
        else:
            count = first & 0x7F
            length, header = int.from_bytes(ber[position + 2:position + 2 + count], 'big'), 2 + count
        content = ber[position + header:position + header + length]
        if identifier & 0x20:
            out += bytes([identifier, 0x80]) + Indefinite(content) + b'\x00\x00'
        else:
            out += ber[position:position + header + length]
        position += header + length
    return out


def Encoded(value, form):
    if form == 'definite':
        return encoder.encode(value)
    if form == 'indefinite':
        return Indefinite(encoder.encode(value))
    return encoder.encode(value, defMode=True, maxChunkSize=2)


def Tlv(identifier, content, form):
    if form == 'indefinite':
        return bytes([identifier | 0x20, 0x80]) + content + b'\x00\x00'
    return bytes([identifier]) + LengthOctets(len(content)) + content


def LengthOctets(length):
    if length < 0x80:
        return bytes([length])
    return bytes([0x81, length])


def Component(kind, operation, value, form, invoke_id):
    invoke = encoder.encode(univ.Integer(invoke_id))
    op = Encoded(OperationValue(operation), 'definite')
    if kind == 'invoke':
        return Tlv(0xA1, invoke + op + Encoded(value, form), form)
    if kind == 'result':
        return Tlv(0xA2, invoke + Tlv(0x30, op + Encoded(value, form), form), form)
    # A Return error carries the error code where the others carry the
    # operation.
    return Tlv(0xA3, invoke + op, form)


def CheckedByDumpasn1(component):
    with tempfile.NamedTemporaryFile(suffix='.ber') as file:
        file.write(component)
        file.flush()
        run = subprocess.run(['dumpasn1', '-z', file.name], capture_output=True, text=True)
    # BER allows what DER does not (any non-zero octet for TRUE), and the
    # corpus sends a negative party identifier on purpose.
    allowed = ('non-DER', 'encoded as a negative value')
    errors = [line for line in run.stdout.splitlines()
              if 'Error:' in line and not any(text in line for text in allowed)]
    if errors or 'Warning:' in run.stdout:
        raise SystemExit('dumpasn1 finds errors in %s:\n%s%s' % (component.hex(), run.stdout, run.stderr))


def DecodedBack(value, form):
    """pyasn1's own decoding of the value's octets in the form, which must
    give the value again, as a text."""
    if value is None:
        return ''
    try:
        decoded, rest = decoder.decode(Encoded(value, form), asn1Spec=value.__class__())
    except error.PyAsn1Error:
        # pyasn1 reads no constructed character strings back; their
        # definite encoding stands in.
        if form != 'constructed':
            raise
        decoded, rest = decoder.decode(Encoded(value, 'definite'), asn1Spec=value.__class__())
    if rest or encoder.encode(decoded) != encoder.encode(value):
        raise SystemExit('pyasn1 does not decode its %s encoding of %s back' % (form, value.prettyPrint()))
    return decoded.prettyPrint().replace('\n', ' | ')


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    frames = []
    manifest = []
    send = 0
    for name, kind, operation, value, fields in Cases():
        for form in ('definite', 'indefinite', 'constructed'):
            if kind == 'error' and form != 'definite':
                continue
            component = Component(kind, operation, value, form, len(frames) % 120 + 1)
            CheckedByDumpasn1(component)
            element = bytes([0x1C, len(component) + 1, 0x91]) + component
            if len(element) > 257:
                raise SystemExit('%s does not fit one element' % name)
            message = bytes([0x08, 0x01, 0x01, 0x62]) + element
            frame = bytes([0x00, 0x81, (send << 1) & 0xFE, 0x00]) + message
            send = (send + 1) % 128
            frames.append(frame)
            manifest.append([str(len(frames)), name, form, component.hex(), json.dumps(fields),
                             DecodedBack(value, form)])
    with open(os.path.join(out, 'frames.txt'), 'w') as text:
        for frame in frames:
            text.write('O 0000  ' + ' '.join('%02X' % octet for octet in frame) + '\n')
    subprocess.run(['text2pcap', '-q', '-D', '-l', '177', os.path.join(out, 'frames.txt'),
                    os.path.join(out, 'corpus.pcapng')], check=True)
    with open(os.path.join(out, 'manifest.tsv'), 'w') as table:
        for row in manifest:
            table.write('\t'.join(row) + '\n')


if __name__ == '__main__':
    main()
